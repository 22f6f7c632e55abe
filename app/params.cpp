#include "app/params.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "atari/player_engine.h"

TForm2* Form2 = nullptr;

namespace {

// Preset values that do not depend on other rows.
constexpr double kTovelMainClock = 32084988.0;
constexpr double kMainClock32 = 32000000.0;
constexpr double kDocumentedMC = 8000000.0;
constexpr double kDocumentedMFP = 2457600.0;
constexpr double kDocumentedYM = 2000000.0;
constexpr double kTovelVBI = 50.052;
constexpr double kDocumentedVBI = 50.0;
constexpr double kVBI60 = 60.0;

// Items of the lists, in list order; the last one of each is "User defined".
constexpr int kUserMain = 2, kUserMC = 2, kUserMFP = 3, kUserYM = 3, kUserVB = 3;
constexpr int kMFPFromYM = 2;  // "YM2149 x 1.25"
constexpr int kYMFromMFP = 2;  // "MFP / 1.25"

// Ranges in which the machine and the sound renderer hold. The YM2149 range
// is 1 to 255 sound-chip ticks per 44100 Hz output frame; the machine counts
// at most 256 sound-chip ticks per CPU cycle.
constexpr double kClockMin = 1000.0;
constexpr double kClockMax = 100000000.0;
constexpr double kYMMin = 352800.0;
constexpr double kYMMax = 89964000.0;
constexpr double kYMPerMCMax = 2048.0;
constexpr double kVBMin = 1.0;
constexpr double kVBMax = 1000.0;
// So every vertical blank has at least one CPU cycle.
static_assert(kClockMin >= kVBMax);

const char* const kRowNames[TForm2::RowCount] = {"Main clock", "MC68000", "MFP", "YM2149", "VBI"};

QLocale NumberLocale()
{
    QLocale l = QLocale::c();
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

// An edit shows a value from its first digit.
void ShowValue(QLineEdit* Edit, double Value)
{
    Edit->setText(ClockText(Value));
    Edit->setCursorPosition(0);
}

// A preset row has a read-only edit in the button colour, a "User defined"
// row an editable one in the base colour.
void SetEditLook(QLineEdit* Edit, bool Editable)
{
    Edit->setReadOnly(!Editable);
    QPalette p = Edit->palette();
    p.setColor(QPalette::Base,
               QApplication::palette().color(Editable ? QPalette::Base : QPalette::Button));
    Edit->setPalette(p);
}

QComboBox* MakeList(QWidget* Parent, const QStringList& Items)
{
    auto* list = new QComboBox(Parent);
    list->addItems(Items);  // selection only: not editable
    return list;
}

}  // namespace

bool RealEq(double A, double B)
{
    return std::fabs(A - B) <= 1e-7;
}

QString ClockText(double Value)
{
    const QLocale l = NumberLocale();
    const double a = std::fabs(Value);
    // Plain digits for the values a clock takes; exponent form for the rest.
    const char format = (a == 0.0 || (a >= 1e-4 && a < 1e15)) ? 'f' : 'g';
    return l.toString(Value, format, QLocale::FloatingPointShortest);
}

TForm2::TForm2(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle("Parameters");
    setFixedSize(330, 245);  // dialog border: not resizable
    // An 11-pixel font, so the rows fit the fixed size at any desktop font size.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    GroupBox1 = new QGroupBox("Timings", this);
    Label1 = new QLabel("Choose frequency or input own one", GroupBox1);
    Label2 = new QLabel(kRowNames[RowMain], GroupBox1);
    Label3 = new QLabel(kRowNames[RowMC], GroupBox1);
    Label4 = new QLabel(kRowNames[RowMFP], GroupBox1);
    Label5 = new QLabel(kRowNames[RowYM], GroupBox1);
    Label6 = new QLabel(kRowNames[RowVB], GroupBox1);
    ComboBox1 = MakeList(GroupBox1, {"Tovel's 32084988 Hz", "32000000 Hz", "User defined"});
    ComboBox2 = MakeList(GroupBox1, {"Main clock / 4", "Documented", "User defined"});
    ComboBox3 = MakeList(GroupBox1, {"Main clock / 13", "Documented", "YM2149 x 1.25", "User defined"});
    ComboBox4 = MakeList(GroupBox1, {"Main clock / 16", "Documented", "MFP / 1.25", "User defined"});
    ComboBox5 = MakeList(GroupBox1, {"Tovel's 50.052", "Documented 50 Hz", "60 Hz", "User defined"});
    Edit1 = new QLineEdit(GroupBox1);
    Edit2 = new QLineEdit(GroupBox1);
    Edit3 = new QLineEdit(GroupBox1);
    Edit4 = new QLineEdit(GroupBox1);
    Edit5 = new QLineEdit(GroupBox1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    const auto rows = Rows();
    for (int r = 0; r < RowCount; ++r) {
        grid->addWidget(rows[r].Label, r, 0);
        grid->addWidget(rows[r].List, r, 1);
        grid->addWidget(new QLabel("=", GroupBox1), r, 2);
        grid->addWidget(rows[r].Edit, r, 3);
        grid->addWidget(new QLabel("Hz", GroupBox1), r, 4);
        SetEditLook(rows[r].Edit, false);
    }
    grid->setColumnStretch(3, 1);
    // All lists as wide as the widest, the edits take the rest.
    int listWidth = 0;
    for (const TRow& r : rows) {
        for (int i = 0; i < r.List->count(); ++i)
            listWidth = std::max(listWidth, r.List->fontMetrics().horizontalAdvance(r.List->itemText(i)));
    }
    listWidth += 28;  // frame and arrow
    for (const TRow& r : rows)
        r.List->setFixedWidth(listWidth);
    auto* group = new QVBoxLayout(GroupBox1);
    group->setContentsMargins(4, 4, 4, 6);
    group->setSpacing(4);
    group->addWidget(Label1);
    group->addLayout(grid);

    CheckBox1 = new QCheckBox("FFT-filter (high quality downsampling)", this);
    CheckBox1->setLayoutDirection(Qt::RightToLeft);  // text left of the box
    CheckBox1->setChecked(true);

    Button1 = new QPushButton("OK", this);
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(5, 6, 5, 8);
    form->setSpacing(6);
    form->addWidget(GroupBox1);
    form->addWidget(CheckBox1, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    form->addStretch(1);
    form->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TForm2::accept);
    connect(Button2, &QPushButton::clicked, this, &TForm2::reject);

    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
    connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
    connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Change(); });
    // textEdited: only the user's changes, never setText.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { Edit1Change(); });
    connect(Edit2, &QLineEdit::textEdited, this, [this] { Edit2Change(); });
    connect(Edit3, &QLineEdit::textEdited, this, [this] { Edit3Change(); });
    connect(Edit4, &QLineEdit::textEdited, this, [this] { Edit4Change(); });
    connect(Edit5, &QLineEdit::textEdited, this, [this] { Edit5Change(); });
}

std::array<TForm2::TRow, TForm2::RowCount> TForm2::Rows() const
{
    return {{{Label2, ComboBox1, Edit1},
             {Label3, ComboBox2, Edit2},
             {Label4, ComboBox3, Edit3},
             {Label5, ComboBox4, Edit4},
             {Label6, ComboBox5, Edit5}}};
}

void TForm2::showEvent(QShowEvent* Event)
{
    if (!Event->spontaneous()) {
        FormShow();
        if (!parentWidget()) {
            if (const QScreen* s = screen())
                move(s->availableGeometry().center() - rect().center());
        }
    }
    QDialog::showEvent(Event);
}

void TForm2::SelectPreset(TClockRow Row, int Item)
{
    const TRow row = Rows()[Row];
    row.List->setCurrentIndex(Item);
    SetEditLook(row.Edit, Item == row.List->count() - 1);
}

void TForm2::FormShow()
{
    MarkRow(-1);
    FChanged = 0;
    FMainClc = MainClock;
    FMCClc = MCClock;
    FMFPClc = MFPClock;
    FYMClc = YMClock;
    FVBClc = VBClock;

    ShowValue(Edit1, FMainClc);
    ShowValue(Edit2, FMCClc);
    ShowValue(Edit3, FMFPClc);
    ShowValue(Edit4, FYMClc);
    ShowValue(Edit5, FVBClc);

    // The first matching preset wins. The cross-linked items are never
    // chosen here: a value equal to one of them shows as "User defined".
    SelectPreset(RowMain, RealEq(FMainClc, kTovelMainClock) ? 0
                          : RealEq(FMainClc, kMainClock32)  ? 1
                                                            : kUserMain);
    SelectPreset(RowMC, RealEq(FMCClc, FMainClc * 0.25)  ? 0
                        : RealEq(FMCClc, kDocumentedMC) ? 1
                                                        : kUserMC);
    SelectPreset(RowMFP, RealEq(FMFPClc, FMainClc / 13)     ? 0
                         : RealEq(FMFPClc, kDocumentedMFP) ? 1
                                                           : kUserMFP);
    SelectPreset(RowYM, RealEq(FYMClc, FMainClc * 0.0625) ? 0
                        : RealEq(FYMClc, kDocumentedYM)   ? 1
                                                          : kUserYM);
    SelectPreset(RowVB, RealEq(FVBClc, kTovelVBI)        ? 0
                        : RealEq(FVBClc, kDocumentedVBI) ? 1
                        : RealEq(FVBClc, kVBI60)         ? 2
                                                         : kUserVB);

    CheckBox1->setChecked(FilterEnabled);
}

// A preset item: read-only edit and the preset's value through the row's
// setter. "User defined" (or no item): the user may type; the value stays.
void TForm2::ComboChange(TClockRow Row, double PresetValue)
{
    const TRow row = Rows()[Row];
    const int item = row.List->currentIndex();
    if (item < 0 || item == row.List->count() - 1) {
        SetEditLook(row.Edit, true);
        row.Edit->selectAll();
        row.Edit->setFocus();
        return;
    }
    SetEditLook(row.Edit, false);
    switch (Row) {
    case RowMain: SetMainClc(true, PresetValue); break;
    case RowMC: SetMCClc(true, PresetValue); break;
    case RowMFP: SetMFPClc(true, PresetValue); break;
    case RowYM: SetYMClc(true, PresetValue); break;
    case RowVB: SetVBClc(true, PresetValue); break;
    case RowCount: break;
    }
}

void TForm2::ComboBox1Change()
{
    ComboChange(RowMain, ComboBox1->currentIndex() == 0 ? kTovelMainClock : kMainClock32);
}

void TForm2::ComboBox2Change()
{
    ComboChange(RowMC, ComboBox2->currentIndex() == 0 ? FMainClc * 0.25 : kDocumentedMC);
}

void TForm2::ComboBox3Change()
{
    const int item = ComboBox3->currentIndex();
    ComboChange(RowMFP, item == 0   ? FMainClc / 13
                        : item == 1 ? kDocumentedMFP
                                    : FYMClc * 1.25);
}

void TForm2::ComboBox4Change()
{
    const int item = ComboBox4->currentIndex();
    ComboChange(RowYM, item == 0   ? FMainClc * 0.0625
                       : item == 1 ? kDocumentedYM
                                   : FMFPClc / 1.25);
}

void TForm2::ComboBox5Change()
{
    const int item = ComboBox5->currentIndex();
    ComboChange(RowVB, item == 0 ? kTovelVBI : item == 1 ? kDocumentedVBI : kVBI60);
}

// The user's text, trimmed, as a number; anything that does not convert is
// ignored and the field keeps its last value. The text stays as typed.
void TForm2::EditChange(TClockRow Row)
{
    bool ok = false;
    const double value = NumberLocale().toDouble(Rows()[Row].Edit->text().trimmed(), &ok);
    if (!ok)
        return;
    switch (Row) {
    case RowMain: SetMainClc(false, value); break;
    case RowMC: SetMCClc(false, value); break;
    case RowMFP: SetMFPClc(false, value); break;
    case RowYM: SetYMClc(false, value); break;
    case RowVB: SetVBClc(false, value); break;
    case RowCount: break;
    }
}

void TForm2::Edit1Change() { EditChange(RowMain); }
void TForm2::Edit2Change() { EditChange(RowMC); }
void TForm2::Edit3Change() { EditChange(RowMFP); }
void TForm2::Edit4Change() { EditChange(RowYM); }
void TForm2::Edit5Change() { EditChange(RowVB); }

// A field's new value, shown in its edit when asked; the row counts as
// changed by the user.
void TForm2::Store(TClockRow Row, double& Field, bool UpdateEdit, double Value)
{
    Field = Value;
    FChanged |= 1u << Row;
    if (UpdateEdit)
        ShowValue(Rows()[Row].Edit, Value);
}

void TForm2::SetMainClc(bool UpdateEdit, double Value)
{
    Store(RowMain, FMainClc, UpdateEdit, Value);
    if (ComboBox2->currentIndex() == 0)
        SetMCClc(true, Value * 0.25);
    if (ComboBox3->currentIndex() == 0)
        SetMFPClc(true, Value / 13);
    if (ComboBox4->currentIndex() == 0)
        SetYMClc(true, Value * 0.0625);
}

void TForm2::SetMCClc(bool UpdateEdit, double Value)
{
    Store(RowMC, FMCClc, UpdateEdit, Value);
}

// The cross-linked row takes its value directly, so nothing cascades on.
void TForm2::SetMFPClc(bool UpdateEdit, double Value)
{
    Store(RowMFP, FMFPClc, UpdateEdit, Value);
    if (ComboBox4->currentIndex() == kYMFromMFP)
        Store(RowYM, FYMClc, true, Value / 1.25);
}

void TForm2::SetYMClc(bool UpdateEdit, double Value)
{
    Store(RowYM, FYMClc, UpdateEdit, Value);
    if (ComboBox3->currentIndex() == kMFPFromYM)
        Store(RowMFP, FMFPClc, true, Value * 1.25);
}

void TForm2::SetVBClc(bool UpdateEdit, double Value)
{
    Store(RowVB, FVBClc, UpdateEdit, Value);
}

int TForm2::ClockFault(QString* Message) const
{
    auto fault = [Message](int Row, const QString& Text) {
        if (Message)
            *Message = Text;
        return Row;
    };
    const double values[RowCount] = {FMainClc, FMCClc, FMFPClc, FYMClc, FVBClc};
    const double lo[RowCount] = {kClockMin, kClockMin, kClockMin, kYMMin, kVBMin};
    const double hi[RowCount] = {kClockMax, kClockMax, kClockMax, kYMMax, kVBMax};
    for (int r = 0; r < RowCount; ++r) {
        if (!(values[r] >= lo[r] && values[r] <= hi[r]))  // NaN fails too
            return fault(r, QString("%1 must lie between %2 Hz and %3 Hz.")
                                .arg(kRowNames[r], ClockText(lo[r]), ClockText(hi[r])));
    }
    if (FYMClc > kYMPerMCMax * FMCClc)
        return fault(RowYM, QString("YM2149 may be at most 2048 times the MC68000 clock, %1 Hz.")
                                .arg(ClockText(kYMPerMCMax * FMCClc)));
    return -1;
}

void TForm2::MarkRow(int Row)
{
    FMarkedRow = Row;
    const auto rows = Rows();
    for (int r = 0; r < RowCount; ++r) {
        QPalette p = rows[r].Label->palette();
        p.setColor(QPalette::WindowText, r == Row ? QColor(Qt::red)
                                                  : QApplication::palette().color(QPalette::WindowText));
        rows[r].Label->setPalette(p);
        QFont f = rows[r].Label->font();
        f.setBold(r == Row);
        rows[r].Label->setFont(f);
    }
}

void TForm2::accept()
{
    QString message;
    const int row = ClockFault(&message);
    MarkRow(row);
    if (row < 0) {
        QDialog::accept();
        return;
    }
    const TRow r = Rows()[row];
    if (r.Edit->isReadOnly()) {
        r.List->setFocus();
    } else {
        r.Edit->selectAll();
        r.Edit->setFocus();
    }
    if (!FRangeMessage) {
        FRangeMessage = new QMessageBox(QMessageBox::Warning, "Parameters", QString(),
                                        QMessageBox::Ok, this);
    }
    FRangeMessage->setText(message);
    FRangeMessage->open();  // window-modal over the dialog, which stays open
}

bool ApplyParameters(const TForm2& Form)
{
    if (Form.ClockFault() >= 0)
        return false;
    // A row the user left alone keeps the machine's clock: a song started
    // while the dialog was open has set its own replay rate since.
    const auto take = [&Form](TForm2::TClockRow Row, double& Clock, double Value) {
        if (Form.Changed(Row))
            Clock = Value;
    };
    take(TForm2::RowMain, MainClock, Form.MainClc());
    take(TForm2::RowMC, MCClock, Form.MCClc());
    take(TForm2::RowMFP, MFPClock, Form.MFPClc());
    take(TForm2::RowYM, YMClock, Form.YMClc());
    take(TForm2::RowVB, VBClock, Form.VBClc());
    ComputeDerivedClocks();
    FilterEnabled = Form.CheckBox1->isChecked();
    DesignFIR();
    return true;
}

bool ExecParameters(TForm2& Form)
{
    return Form.exec() == QDialog::Accepted && ApplyParameters(Form);
}
