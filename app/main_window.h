// The main window: metadata, time display, position bar, the playback
// buttons, the machine choice and the status bar. The player's state lives
// in TPlayer (core/player.h); the window shows it and forwards its events.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "app/core/player.h"
#include "app/core/status_echo.h"

class QMimeData;

// The position bar. It is set on every tick of the pump, but its thumb moves
// by a pixel only every second or so: it repaints only when the thumb moves.
class TPositionBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange Change) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    QRect PaintedThumb;
    QRect ThumbRect() const;
};

class TForm1 : public QMainWindow, public TPlayerView {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    TPlayer& Player() { return *Core; }

    // Controls, by the names the player's handlers use.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9,
        *Label10, *Label11, *Label12;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
    TPositionBar* ScrollBar1;
    QCheckBox *CheckBox1, *CheckBox2;
    QStatusBar* StatusBar1;
    QTimer* Timer1;
    QTimer* SeekTimer;  // the steps of a seek, whenever the events are done
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5,
        *SpeedButton6, *SpeedButton7, *SpeedButton8, *SpeedButton9, *SpeedButton10;
    QButtonGroup* MachineGroup;
    QFileDialog* OpenDialog1;

    // Playback, forwarded to the player.
    void StopPlaying() { Core->StopPlaying(); }
    void OpenAndPlay(const std::string& FileName) { Core->OpenAndPlay(FileName); }
    bool FillBuffers() { return Core->FillBuffers(); }
    void SeekToFrame(int32_t Frame) { Core->SeekToFrame(Frame); }
    void ScrollBar1Scroll(TScrollCode ScrollCode, int32_t& ScrollPos) { Core->ScrollBar1Scroll(ScrollCode, ScrollPos); }
    void IPCMessage(const std::string& Message) { Core->IPCMessage(Message); }
    // Feeds this process's arguments, as its command line gave them, to the interpreter.
    void CheckCommandLine(const std::vector<std::string>& Args) { Core->CheckCommandLine(Args); }
    void FormDropFiles(const std::vector<std::string>& FileNames) { Core->FormDropFiles(FileNames); }

    // The local file names of a drop; other URLs are left out.
    static std::vector<std::string> DroppedFileNames(const QMimeData* Data);
    // Whether the window cannot be seen on the toolkit's platform Platform
    // (offscreen, minimal): there its status texts and notes go to stderr too.
    static bool Unseen(const QString& Platform);

    // TPlayerView.
    void ShowStatus(const std::string& Text) override;
    void ShowNote(const std::string& Text) override;
    void SetField(TViewField Field, const std::string& Text) override;
    void SetBarRange(int32_t Max, int32_t SmallStep, int32_t LargeStep) override;
    void SetBarPosition(int32_t Position) override;
    bool STEChosen() override;
    void LockMachineChoice(bool Locked) override;
    void PumpNeeded(bool Needed) override;
    void SeekNeeded(bool Needed) override;
    void BringToFront() override;

public slots:
    void Timer1Timer() { Core->Timer1Timer(); }
    void SpeedButton1Click();  // Load
    void SpeedButton2Click();  // About
    void SpeedButton3Click() { Core->StopPlaying(); }
    void SpeedButton4Click() { Core->StartPlaying(); }
    void SpeedButton5Click() { Core->PreviousSong(); }
    void SpeedButton6Click() { Core->NextSong(); }
    void SpeedButton7Click() { Core->PauseSong(); }
    void SpeedButton8Click();  // Parameters
    void CheckBox1Click() { Core->SetLoop(CheckBox1->isChecked()); }
    void CheckBox2Change() { Core->SetYMMono(CheckBox2->isChecked()); }

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    std::unique_ptr<TPlayer> Core;
    // Standard error, where the window cannot be seen; null elsewhere.
    std::unique_ptr<TStatusEcho> Echo;

    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BuildControls();
    void ConnectHandlers();
    QLineEdit* FieldEdit(TViewField Field);
};

// The main window while it exists.
extern TForm1* Form1;

// Shows a message in the main window's status bar (the machine's message
// channel, AtariErrorHandler, points here).
void ShowStatus(const std::string& ErrMes);
// Moves playback of the main window to vertical blank Frame.
void SeekToFrame(int32_t Frame);
