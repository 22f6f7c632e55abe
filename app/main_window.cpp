// The main window (see main_window.h).
#include "app/main_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QUrl>
#include <QVBoxLayout>

#include "app/params.h"
#include "atari/player_engine.h"

// Set by the constructor and cleared by the destructor only while it still points at that window.
// The free functions below reach the window through it and do nothing when it is null, so messages
// before the window exists or after it is gone are dropped.
TForm1* Form1 = nullptr;

// Forwards to the window's player, so code without a window reference can report status.
void ShowStatus(const std::string& ErrMes)
{
    if (Form1)
        Form1->Player().ShowStatus(ErrMes);
}

// Forwards a seek to the window while one exists; otherwise the frame is ignored.
void SeekToFrame(int32_t Frame)
{
    if (Form1)
        Form1->SeekToFrame(Frame);
}

namespace {

// Window client area, as the player has always had it.
constexpr int ClientWidth = 306;
// The whole window is fixed to 306 by 230; setFixedSize at the end of BuildControls applies it.
constexpr int ClientHeight = 230;
// Height of every label and field, so the six metadata rows, song row, bar, buttons and switches
// fit the fixed client area.
constexpr int RowHeight = 19;

// fromStdString reads the bytes as UTF-8.
QString FromStd(const std::string& S)
{
    return QString::fromStdString(S);
}

// File names travel as the bytes the file system knows them by.
std::string FileNameBytes(const QString& Name)
{
    // encodeName uses the local file-name encoding, so the bytes are the ones the system opens the
    // file by, whatever the name's characters.
    return QFile::encodeName(Name).toStdString();
}

}  // namespace

// The rectangle the current style would draw the thumb in for the bar's current position.
QRect TPositionBar::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
}

// A value change that leaves the thumb on the same pixels as last painted is not passed to the
// base class, which would schedule a repaint. Frequent position updates during playback then cost
// nothing until the thumb actually moves. While the user holds the thumb, every change goes
// through.
void TPositionBar::sliderChange(SliderChange Change)
{
    if (Change == SliderValueChange && !isSliderDown() && ThumbRect() == PaintedThumb)
        return;
    QScrollBar::sliderChange(Change);
}

void TPositionBar::paintEvent(QPaintEvent* Event)
{
    QScrollBar::paintEvent(Event);
    // Recorded after painting, so sliderChange compares against what is on screen.
    PaintedThumb = ThumbRect();
}

// Core gets this window before any control exists. Echo is made only on platforms with no visible
// window, so status text still reaches stderr. BuildControls and ConnectHandlers must come before
// FormCreate, which reads CheckBox2 and toggles CheckBox1 with its handler already connected.
TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent), Core(std::make_unique<TPlayer>(*this))
{
    if (Unseen(QGuiApplication::platformName()))
        Echo = std::make_unique<TStatusEcho>(stderr);
    Form1 = this;
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // Timers and core are shut down here, while the controls still exist; Core itself is destroyed
    // only after this body.
    FormDestroy();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BuildControls()
{
    // No maximise button: the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    // The fixed window holds its rows at any desktop font size.
    QFont small = central->font();
    // A pixel size, not a point size, so desktop font scaling cannot push rows out of the fixed
    // window.
    small.setPixelSize(12);
    central->setFont(small);

    auto label = [&](const char* Text) {
        auto* l = new QLabel(QString::fromLatin1(Text), central);
        l->setFixedHeight(RowHeight);
        return l;
    };
    // Read-only fields with the colour of the buttons.
    auto field = [&]() {
        // No focus, so neither Tab nor a click puts a cursor into a field; the palette makes the
        // base look like a button.
        auto* e = new QLineEdit(central);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setFixedHeight(RowHeight);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        e->setPalette(p);
        e->setTextMargins(1, 0, 1, 0);
        return e;
    };
    auto speedButton = [&](const char* Caption, const char* Hint) {
        auto* b = new QToolButton(central);
        b->setText(QString::fromLatin1(Caption));
        b->setToolTip(QString::fromLatin1(Hint));
        b->setFixedSize(24, 22);
        return b;
    };

    Label1 = label("Composer:");
    Edit1 = field();
    Label2 = label("Title:");
    Edit2 = field();
    Label3 = label("Ripped by:");
    Edit3 = field();
    Label4 = label("Conversion:");
    Edit4 = field();
    Label5 = label("Method:");
    Edit5 = field();
    Label11 = label("Year:");
    Edit8 = field();
    Edit8->setFixedWidth(44);
    Label6 = label("Song #");
    Edit7 = field();
    Edit7->setFixedWidth(30);
    Edit7->setAlignment(Qt::AlignCenter);
    Label7 = label("of");
    Edit6 = field();
    Edit6->setFixedWidth(30);
    Edit6->setAlignment(Qt::AlignCenter);
    // The song count reads 1 until a file sets it.
    Edit6->setText(QStringLiteral("1"));
    Label12 = label("Song name:");
    Edit9 = field();
    Label8 = label("0:00");
    Label9 = label("/");
    Label10 = label("0:00");

    ScrollBar1 = new TPositionBar(Qt::Horizontal, central);
    // An empty range until SetBarRange gives it a song's length.
    ScrollBar1->setRange(0, 0);
    ScrollBar1->setFixedHeight(17);

    CheckBox1 = new QCheckBox(QStringLiteral("Loop"), central);
    CheckBox2 = new QCheckBox(QStringLiteral("YM-mono"), central);
    CheckBox2->setToolTip(QStringLiteral("Disable YM2149F ABC-stereo pan"));

    SpeedButton1 = speedButton("/\\", "Load");
    SpeedButton4 = speedButton("|>", "Play");
    SpeedButton7 = speedButton("||", "Pause/Continue");
    SpeedButton3 = speedButton("S", "Stop");
    SpeedButton5 = speedButton("<", "Previous");
    SpeedButton6 = speedButton(">", "Next");
    SpeedButton8 = speedButton("P", "Parameters");
    SpeedButton2 = speedButton("?", "About program");
    SpeedButton9 = speedButton("ST", "Select emulated machine");
    SpeedButton10 = speedButton("STe", "Select emulated machine");
    // ST and STe are checkable and exclusive in MachineGroup, so exactly one is checked;
    // DefaultSTE picks which at start.
    for (QToolButton* b : {SpeedButton9, SpeedButton10}) {
        b->setCheckable(true);
        b->setFixedWidth(30);
    }
    MachineGroup = new QButtonGroup(this);
    MachineGroup->setExclusive(true);
    MachineGroup->addButton(SpeedButton9);
    MachineGroup->addButton(SpeedButton10);
    (DefaultSTE ? SpeedButton10 : SpeedButton9)->setChecked(true);

    // Metadata: a label column and the fields.
    auto* info = new QGridLayout;
    info->setHorizontalSpacing(4);
    info->setVerticalSpacing(2);
    info->addWidget(Label1, 0, 0);
    info->addWidget(Edit1, 0, 1, 1, 3);
    info->addWidget(Label2, 1, 0);
    info->addWidget(Edit2, 1, 1, 1, 3);
    info->addWidget(Label3, 2, 0);
    info->addWidget(Edit3, 2, 1, 1, 3);
    info->addWidget(Label4, 3, 0);
    info->addWidget(Edit4, 3, 1, 1, 3);
    info->addWidget(Label5, 4, 0);
    info->addWidget(Edit5, 4, 1);
    info->addWidget(Label11, 4, 2);
    info->addWidget(Edit8, 4, 3);
    info->addWidget(Label12, 5, 0);
    info->addWidget(Edit9, 5, 1, 1, 3);
    // Only the field column stretches; Edit8 in column 3 keeps its fixed width.
    info->setColumnStretch(1, 1);

    // Subsong, time and position.
    auto* song = new QHBoxLayout;
    song->setSpacing(4);
    song->addWidget(Label6);
    song->addWidget(Edit7);
    song->addWidget(Label7);
    song->addWidget(Edit6);
    song->addStretch(1);
    song->addWidget(Label8);
    song->addWidget(Label9);
    song->addWidget(Label10);

    // Buttons, machine and switches.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    for (QToolButton* b : {SpeedButton1, SpeedButton4, SpeedButton7, SpeedButton3, SpeedButton5, SpeedButton6})
        buttons->addWidget(b);
    buttons->addSpacing(6);
    buttons->addWidget(SpeedButton8);
    buttons->addWidget(SpeedButton2);
    buttons->addSpacing(6);
    buttons->addWidget(SpeedButton9);
    buttons->addWidget(SpeedButton10);
    buttons->addStretch(1);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(10);
    switches->addWidget(CheckBox1);
    switches->addWidget(CheckBox2);
    switches->addStretch(1);

    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(5, 4, 5, 2);
    column->setSpacing(3);
    column->addLayout(info);
    column->addLayout(song);
    column->addWidget(ScrollBar1);
    column->addLayout(buttons);
    column->addLayout(switches);
    column->addStretch(1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFont(small);
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(PumpIntervalMs);
    // A precise timer keeps the pump interval close to PumpIntervalMs.
    Timer1->setTimerType(Qt::PreciseTimer);
    SeekTimer = new QTimer(this);
    // With interval 0 the timer fires on every pass of the event loop, so SeekStep advances a seek
    // in slices without blocking the window.
    SeekTimer->setInterval(0);

    OpenDialog1 = new QFileDialog(this, QStringLiteral("Choose SNDH file"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setDefaultSuffix(QStringLiteral("SND"));
    // Each pattern is listed in lower and upper case.
    OpenDialog1->setNameFilters({
        QStringLiteral("All supported files (*.snd *.sndh *.mus *.SND *.SNDH *.MUS)"),
        QStringLiteral("SNDH files (SND, SNDH) (*.snd *.sndh *.SND *.SNDH)"),
        QStringLiteral("MUS files (MUS) (*.mus *.MUS)"),
    });

    setFixedSize(ClientWidth, ClientHeight);
    // Centred on the available area of its screen; left where it is when no screen is known.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TForm1::ConnectHandlers()
{
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(SeekTimer, &QTimer::timeout, this, [this] { Core->SeekStep(); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TForm1::SpeedButton8Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Change);

    // The position bar: a drag shows the time under the thumb and seeks when
    // released; a step or page click seeks at once.
    auto scroll = [this](TScrollCode Code, int Position) {
        int32_t pos = Position;
        ScrollBar1Scroll(Code, pos);
    };
    // Pressing reports Track at once, so the time under the thumb shows before it moves.
    connect(ScrollBar1, &QScrollBar::sliderPressed, this,
            [this, scroll] { scroll(TScrollCode::Track, ScrollBar1->sliderPosition()); });
    connect(ScrollBar1, &QScrollBar::sliderMoved, this, [scroll](int Position) { scroll(TScrollCode::Track, Position); });
    connect(ScrollBar1, &QScrollBar::sliderReleased, this,
            [this, scroll] { scroll(TScrollCode::EndScroll, ScrollBar1->sliderPosition()); });
    // Drags also trigger actions; those are skipped while the thumb is down and end through
    // sliderReleased. For step and page clicks Qt has already moved sliderPosition to the target,
    // so it is sent as EndScroll.
    connect(ScrollBar1, &QScrollBar::actionTriggered, this, [this, scroll](int Action) {
        if (Action == QAbstractSlider::SliderNoAction || ScrollBar1->isSliderDown())
            return;
        scroll(TScrollCode::EndScroll, ScrollBar1->sliderPosition());
    });
}

void TForm1::FormCreate()
{
    // Core starts with the YM-mono choice. Loop is then checked; the checkbox starts unchecked, so
    // toggled fires and CheckBox1Click passes the state to the core already made.
    Core->FormCreate(CheckBox2->isChecked());
    CheckBox1->setChecked(true);
    // The dialog starts in the program's directory; the process keeps the
    // current directory it was started in, so relative names on the command
    // line mean what the user typed.
    OpenDialog1->setDirectory(QCoreApplication::applicationDirPath());
    // Timer1 runs while a song plays (PumpNeeded).
}

void TForm1::FormShow()
{
    // Runs on every show; focus on Loop keeps it out of the read-only fields.
    CheckBox1->setFocus();
}

void TForm1::FormDestroy()
{
    // Timers stop first, so neither Timer1Timer nor SeekStep can run against a core shutting down.
    Timer1->stop();
    SeekTimer->stop();
    Core->FormDestroy();
}

// The status bar shows what the player says and nothing else: the toolkit's
// status tips (the actions of a field's context menu, for one) would replace
// a message or clear it.
bool TForm1::event(QEvent* Event)
{
    // Status tips are swallowed here, before the base class would pass them to the status bar.
    if (Event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(Event);
}

void TForm1::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // After the base handling, so the window is shown when focus is set.
    FormShow();
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

void TForm1::SpeedButton1Click()
{
    // The dialog is modal; cancel or an empty selection leaves everything unchanged.
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty())
        return;
    // Later opens in this run start in the chosen file's directory.
    OpenDialog1->setDirectory(QFileInfo(files.front()).absolutePath());
    OpenAndPlay(FileNameBytes(files.front()));
}

void TForm1::SpeedButton2Click()
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About program"),
                    QStringLiteral("Quillet beta version 10\n"
                                   "Written by the Quillet developers\n"
                                   "https://quillet.example.org\n"
                                   "Compiled at 19 of November 2017\n"
                                   "Free software; the music belongs to its composers."),
                    QMessageBox::Ok, this);
    box.exec();
}

// Runs the Parameters dialog and applies it on OK; during playback the new
// clocks take effect from the next slice.
void TForm1::SpeedButton8Click()
{
    // Created when missing; main makes one at start, but this keeps the button working should it
    // be gone.
    if (!Form2)
        Form2 = new TForm2;
    ExecParameters(*Form2);
}

// ---------------------------------------------------------------------------
// Drops
// ---------------------------------------------------------------------------

std::vector<std::string> TForm1::DroppedFileNames(const QMimeData* Data)
{
    // Only local-file URLs count; any other URL is dropped without notice.
    std::vector<std::string> names;
    if (!Data || !Data->hasUrls())
        return names;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile())
            names.push_back(FileNameBytes(url.toLocalFile()));
    return names;
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    // A drag is accepted only when it carries at least one local file; otherwise no drop is
    // offered.
    if (!DroppedFileNames(Event->mimeData()).empty())
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const std::vector<std::string> names = DroppedFileNames(Event->mimeData());
    if (names.empty())
        return;
    // Accepted only when a local file was found; FormDropFiles gets the names in drop order.
    Event->acceptProposedAction();
    FormDropFiles(names);
}

// ---------------------------------------------------------------------------
// What the player shows
// ---------------------------------------------------------------------------

void TForm1::ShowStatus(const std::string& Text)
{
    // Empty text clears the bar and, through setToolTip below, also removes its hint.
    const QString t = FromStd(Text);
    if (t.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(t);
    // The whole text as the bar's hint, for messages wider than the window.
    StatusBar1->setToolTip(t);
    // Echo is set only on unseen platforms, where the text goes to stderr as well.
    if (Echo)
        Echo->Print(Text);
}

void TForm1::ShowNote(const std::string& Text)
{
    // Notes never reach the status bar; with a visible window they are not shown at all.
    if (Echo)
        Echo->Print(Text);
}

bool TForm1::Unseen(const QString& Platform)
{
    // True for the offscreen and minimal platform plugins, which show no window.
    return Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal");
}

QLineEdit* TForm1::FieldEdit(TViewField Field)
{
    // Elapsed and Total are labels, not fields; they and any other value get null, which SetField
    // skips.
    switch (Field) {
    case TViewField::Composer: return Edit1;
    case TViewField::Title: return Edit2;
    case TViewField::Ripper: return Edit3;
    case TViewField::Conversion: return Edit4;
    case TViewField::Method: return Edit5;
    case TViewField::SongCount: return Edit6;
    case TViewField::SongNumber: return Edit7;
    case TViewField::Year: return Edit8;
    case TViewField::SongName: return Edit9;
    default: return nullptr;
    }
}

void TForm1::SetField(TViewField Field, const std::string& Text)
{
    if (Field == TViewField::Elapsed) {
        Label8->setText(FromStd(Text));
        // repaint draws at once rather than waiting for a queued paint event.
        Label8->repaint();
    } else if (Field == TViewField::Total) {
        Label10->setText(FromStd(Text));
    } else if (QLineEdit* e = FieldEdit(Field)) {
        e->setText(FromStd(Text));
        // Cursor at 0 so text longer than the field shows from its start.
        e->setCursorPosition(0);
    }
}

void TForm1::SetBarRange(int32_t Max, int32_t SmallStep, int32_t LargeStep)
{
    ScrollBar1->setRange(0, Max);
    ScrollBar1->setSingleStep(SmallStep);
    ScrollBar1->setPageStep(LargeStep);
    // Every new range also puts the thumb back at 0.
    ScrollBar1->setValue(0);
}

void TForm1::SetBarPosition(int32_t Position)
{
    // Redraws only when the thumb moves, through the sliderChange filter above.
    ScrollBar1->setValue(Position);
}

bool TForm1::STEChosen()
{
    // The exclusive group guarantees one machine button is checked; unchecked STe means ST.
    return SpeedButton10->isChecked();
}

void TForm1::PumpNeeded(bool Needed)
{
    // QTimer::start on a running timer restarts its interval, so repeated calls would keep
    // postponing the timeout; it is started only when idle.
    if (!Needed)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::SeekNeeded(bool Needed)
{
    // Same rule as PumpNeeded, for the seek timer.
    if (!Needed)
        SeekTimer->stop();
    else if (!SeekTimer->isActive())
        SeekTimer->start();
}

void TForm1::LockMachineChoice(bool Locked)
{
    // Locked leaves only the checked machine enabled, so the choice stays visible but cannot
    // change. With STe checked, ST is disabled and STe stays enabled; unlocking enables both.
    SpeedButton9->setEnabled(!Locked || SpeedButton9->isChecked());
    SpeedButton10->setEnabled(!Locked || SpeedButton10->isChecked());
}

void TForm1::BringToFront()
{
    // A minimised window is restored first; show, raise and activate then bring it forward.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}
