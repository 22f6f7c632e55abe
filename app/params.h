// The Parameters dialog: the five clocks of the emulated machine (main
// clock, MC68000, MFP, YM2149, vertical-blank rate), each chosen from presets
// or typed, and the low-pass filter switch.
//
// The dialog works on its own copies of the clocks, reloaded from the
// machine's clock set every time it is shown. Only ApplyParameters copies
// back the clocks the user changed in this showing (with the derived timing
// values, the filter switch and a new filter design): a song that starts
// while the dialog is open sets its own replay rate, and an OK that follows
// leaves it unless the user set the VBI row. The OK button closes the dialog
// only when every clock lies inside the range in which the machine and the
// sound renderer hold.
#pragma once

#include <array>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QShowEvent;

class TForm2 : public QDialog {
public:
    // Rows of the "Timings" group, top to bottom.
    enum TClockRow { RowMain, RowMC, RowMFP, RowYM, RowVB, RowCount };

    explicit TForm2(QWidget* Parent = nullptr);

    // Controls (kept public like a designer form's fields).
    QGroupBox* GroupBox1;
    QLabel* Label1;  // hint line
    QLabel *Label2, *Label3, *Label4, *Label5, *Label6;  // row names
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    QCheckBox* CheckBox1;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cancel

    // Show event: reloads the clocks and picks the presets.
    void FormShow();

    // A list's item picked by the user.
    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBox3Change();
    void ComboBox4Change();
    void ComboBox5Change();

    // An edit's text changed by the user (never by the program).
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();

    // Field setters; with UpdateEdit the row's edit shows Value. The main
    // clock carries on to the rows that follow it, and the MFP and YM2149
    // rows update each other while one is on its cross-linked item.
    void SetMainClc(bool UpdateEdit, double Value);
    void SetMCClc(bool UpdateEdit, double Value);
    void SetMFPClc(bool UpdateEdit, double Value);
    void SetYMClc(bool UpdateEdit, double Value);
    void SetVBClc(bool UpdateEdit, double Value);

    double MainClc() const { return FMainClc; }
    double MCClc() const { return FMCClc; }
    double MFPClc() const { return FMFPClc; }
    double YMClc() const { return FYMClc; }
    double VBClc() const { return FVBClc; }
    // The row's clock was set by the user (a list, an edit, or a row that
    // carries on to it) since the dialog was last shown.
    bool Changed(TClockRow Row) const { return (FChanged >> Row) & 1u; }

    // The row whose clock lies outside its range (checked in this order),
    // or -1 when the set may be applied. Message, when given, receives the
    // text that names the allowed range.
    int ClockFault(QString* Message = nullptr) const;
    // The row marked by the last refused OK, or -1.
    int MarkedRow() const { return FMarkedRow; }
    // The message box of the last refused OK (nullptr before the first).
    QMessageBox* RangeMessage() const { return FRangeMessage; }

    // OK: closes the dialog only when ClockFault finds nothing; otherwise
    // marks the row, names its range and keeps the dialog open.
    void accept() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    double FMainClc = 0, FMCClc = 0, FMFPClc = 0, FYMClc = 0, FVBClc = 0;
    unsigned FChanged = 0;  // one bit per TClockRow
    void Store(TClockRow Row, double& Field, bool UpdateEdit, double Value);
    int FMarkedRow = -1;
    QMessageBox* FRangeMessage = nullptr;

    struct TRow {
        QLabel* Label;
        QComboBox* List;
        QLineEdit* Edit;
    };
    std::array<TRow, RowCount> Rows() const;
    void ComboChange(TClockRow Row, double PresetValue);
    void EditChange(TClockRow Row);
    void SelectPreset(TClockRow Row, int Item);
    void MarkRow(int Row);
};

// True when A and B differ by at most 1e-7.
bool RealEq(double A, double B);

// Text of a clock value in an edit: C locale, the fewest digits that read
// back as the same double.
QString ClockText(double Value);

// Copies the clocks the user changed in the dialog into the machine's clock
// set (the others keep what the machine has now), recomputes the derived
// timing values, takes the filter switch and redesigns the filter. Refuses
// (false, nothing changed) a clock set that ClockFault rejects.
bool ApplyParameters(const TForm2& Form);

// Runs Form modally and applies it when it closes with OK. True when applied.
bool ExecParameters(TForm2& Form);

// The dialog, created once at start-up.
extern TForm2* Form2;
