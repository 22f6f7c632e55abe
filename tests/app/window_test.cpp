// The main window under the offscreen platform: its controls, the way its
// buttons, drops, dialogs and position bar reach the player, and the real
// program playing a song from its command line.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStatusTipEvent>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <map>
#include <memory>

#include "app/main_window.h"
#include "app/params.h"
#include "app/quit_signals.h"
#include "digsound/digsound.h"
#include "player_test_util.h"

using namespace player_test;

namespace {

class WindowTest : public ::testing::Test {
protected:
    std::string Dir = alsa_test::make_temp_dir();
    std::string Out = Dir + "/out.raw";
    std::string StartDir = std::filesystem::current_path();
    std::unique_ptr<TForm1> Form;

    void SetUp() override
    {
        Form = std::make_unique<TForm1>();
        Form->show();
    }
    void TearDown() override
    {
        Form.reset();
        alsa_test::release_alsa_config();
        std::filesystem::remove_all(Dir);
    }
    TPlayer& Player() { return Form->Player(); }
    void UsePacedDevice()
    {
        alsa_test::paced_options o;
        o.output = Out;
        alsa_test::use_paced_device(o);
    }
    QString Status() const { return Form->StatusBar1->currentMessage(); }
    // Lets the window run the steps of the seek that runs.
    void FinishSeek()
    {
        // The test ticks the pump by hand: the window's own timer, due while
        // the steps run, would fill the device behind the test's back.
        const QSignalBlocker pumpByHand(Form->Timer1);
        while (Player().SeekRunning())
            QCoreApplication::processEvents();
        EXPECT_FALSE(Form->SeekTimer->isActive());
    }

    // Sends a drag entering the window and, when accepted, the drop.
    bool Drop(const QList<QUrl>& Urls)
    {
        QMimeData data;
        data.setUrls(Urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &drop);
        return true;
    }
    static QUrl Local(const std::string& Path) { return QUrl::fromLocalFile(QString::fromStdString(Path)); }

    // Runs Handle on the next modal dialog once Open has opened it.
    template <typename Dialog>
    void WithModal(const std::function<void(Dialog*)>& Handle, const std::function<void()>& Open)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (d) {
                seen = true;
                Handle(d);
            }
        });
        Open();
        EXPECT_TRUE(seen) << "no dialog";
    }
};

TEST_F(WindowTest, ControlsAsGiven)
{
    EXPECT_EQ(Form->size(), QSize(306, 230));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
    EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form->acceptDrops());

    const struct {
        QToolButton* Button;
        const char* Caption;
        const char* Hint;
    } buttons[] = {
        {Form->SpeedButton1, "/\\", "Load"},          {Form->SpeedButton2, "?", "About program"},
        {Form->SpeedButton3, "S", "Stop"},            {Form->SpeedButton4, "|>", "Play"},
        {Form->SpeedButton5, "<", "Previous"},        {Form->SpeedButton6, ">", "Next"},
        {Form->SpeedButton7, "||", "Pause/Continue"}, {Form->SpeedButton8, "P", "Parameters"},
        {Form->SpeedButton9, "ST", "Select emulated machine"},
        {Form->SpeedButton10, "STe", "Select emulated machine"},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->text(), b.Caption);
        EXPECT_EQ(b.Button->toolTip(), b.Hint);
        EXPECT_TRUE(b.Button->isEnabled()) << b.Caption;
    }
    const std::pair<QLabel*, const char*> labels[] = {
        {Form->Label1, "Composer:"}, {Form->Label2, "Title:"},   {Form->Label3, "Ripped by:"},
        {Form->Label4, "Conversion:"}, {Form->Label5, "Method:"}, {Form->Label11, "Year:"},
        {Form->Label6, "Song #"},    {Form->Label7, "of"},       {Form->Label12, "Song name:"},
        {Form->Label8, "0:00"},      {Form->Label9, "/"},        {Form->Label10, "0:00"},
    };
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), text);
    for (QLineEdit* e : {Form->Edit1, Form->Edit2, Form->Edit3, Form->Edit4, Form->Edit5, Form->Edit6,
                         Form->Edit7, Form->Edit8, Form->Edit9})
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_EQ(Form->Edit6->text(), "1");

    // ST and STe: one group, exactly one down, STe at start.
    EXPECT_TRUE(Form->SpeedButton10->isChecked());
    Form->SpeedButton9->click();
    EXPECT_TRUE(Form->SpeedButton9->isChecked());
    EXPECT_FALSE(Form->SpeedButton10->isChecked());
    Form->SpeedButton9->click();
    EXPECT_TRUE(Form->SpeedButton9->isChecked());

    EXPECT_EQ(Form->CheckBox1->text(), "Loop");
    EXPECT_TRUE(Form->CheckBox1->isChecked());
    EXPECT_TRUE(LoopSong);
    Form->CheckBox1->click();
    EXPECT_FALSE(LoopSong);
    EXPECT_EQ(Form->CheckBox2->text(), "YM-mono");
    EXPECT_EQ(Form->CheckBox2->toolTip(), "Disable YM2149F ABC-stereo pan");
    EXPECT_FALSE(Form->CheckBox2->isChecked());
    EXPECT_FALSE(YMMono);
    Form->CheckBox2->click();
    EXPECT_TRUE(YMMono);

    EXPECT_EQ(Form->Timer1->interval(), 70);
    EXPECT_FALSE(Form->Timer1->isActive());  // nothing plays: the window sleeps

    EXPECT_EQ(Form->OpenDialog1->windowTitle(), "Choose SNDH file");
    EXPECT_EQ(Form->OpenDialog1->defaultSuffix(), "SND");
    EXPECT_EQ(Form->OpenDialog1->nameFilters(),
              QStringList({"All supported files (*.snd *.sndh *.mus *.SND *.SNDH *.MUS)",
                           "SNDH files (SND, SNDH) (*.snd *.sndh *.SND *.SNDH)", "MUS files (MUS) (*.mus *.MUS)"}));
    // The dialog starts in the program's directory; the process's current
    // directory stays where it was.
    EXPECT_EQ(Form->OpenDialog1->directory().absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_EQ(std::filesystem::current_path(), StartDir);
}

TEST_F(WindowTest, StatusBarShowsEveryMessageWithItsHint)
{
    AtariLog("Machine message");
    EXPECT_EQ(Status(), "Machine message");
    EXPECT_EQ(Form->StatusBar1->toolTip(), "Machine message");
    ShowStatus("");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Form->StatusBar1->toolTip(), "");

    // Only the player writes the bar: the toolkit's status tips (an action of
    // a field's context menu under the mouse) leave a message in place.
    ShowStatus(DamagedFileMessage);
    QAction copy(QStringLiteral("Copy"));
    copy.showStatusText(Form->Edit1);
    QStatusTipEvent tip(QStringLiteral("Copies the text"));
    QApplication::sendEvent(Form->Edit2, &tip);
    EXPECT_EQ(Status().toStdString(), DamagedFileMessage);
}

// Only where the window cannot be seen do its texts go to stderr as well.
TEST(WindowPlatform, TextsGoToStderrOnlyWhereTheWindowIsUnseen)
{
    const std::pair<const char*, bool> cases[] = {
        {"offscreen", true}, {"minimal", true}, {"xcb", false}, {"wayland", false},
        {"eglfs", false},    {"vnc", false},    {"", false},
    };
    for (const auto& [platform, unseen] : cases)
        EXPECT_EQ(TForm1::Unseen(QString::fromLatin1(platform)), unseen) << platform;
}

TEST_F(WindowTest, DropsButtonsAndTheMachineChoice)
{
    UsePacedDevice();
    // Nothing loaded: the buttons do nothing.
    Form->SpeedButton4->click();
    Form->SpeedButton6->click();
    EXPECT_FALSE(Player().Playing);

    // Only local files count; the first of them plays.
    EXPECT_FALSE(Drop({QUrl("https://example.org/song.sndh")}));
    EXPECT_TRUE(Drop({QUrl("https://example.org/song.sndh"), Local(TestSong("tone.sndh")), Local(TestSong("halt.sndh"))}));
    ASSERT_TRUE(Player().Playing) << Status().toStdString();
    EXPECT_EQ(Form->Edit1->text(), "Tester");
    EXPECT_EQ(Form->Edit2->text(), "Tone");
    EXPECT_EQ(Form->Edit5->text(), "!V50");
    EXPECT_EQ(Form->Edit6->text(), "3");
    EXPECT_EQ(Form->Edit7->text(), "1");
    EXPECT_EQ(Form->Edit8->text(), "2026");
    EXPECT_EQ(Form->Edit9->text(), "First");
    EXPECT_EQ(Form->Label10->text(), "0:01");
    EXPECT_EQ(Form->ScrollBar1->maximum(), 50);

    // While playing, the machine not chosen cannot be picked.
    EXPECT_FALSE(Form->SpeedButton9->isEnabled());
    EXPECT_TRUE(Form->SpeedButton10->isEnabled());
    Form->SpeedButton9->click();
    EXPECT_TRUE(Form->SpeedButton10->isChecked());

    // An unsupported drop leaves the music playing.
    EXPECT_TRUE(Drop({Local(Dir + "/notes.txt")}));
    EXPECT_EQ(Status(), "Not supported type: .txt - Error");
    EXPECT_TRUE(Player().Playing);

    Form->SpeedButton6->click();
    EXPECT_EQ(Form->Edit7->text(), "2");
    EXPECT_EQ(Form->Edit9->text(), "Second");
    Form->SpeedButton5->click();
    EXPECT_EQ(Form->Edit7->text(), "1");
    Form->SpeedButton7->click();
    EXPECT_TRUE(Player().Paused);
    Form->SpeedButton7->click();
    EXPECT_FALSE(Player().Paused);

    Form->SpeedButton3->click();
    EXPECT_FALSE(Player().Playing);
    EXPECT_TRUE(Form->SpeedButton9->isEnabled());
    Form->SpeedButton9->click();
    Form->SpeedButton4->click();
    ASSERT_TRUE(Player().Playing);
    EXPECT_FALSE(IsSTE);
    EXPECT_FALSE(Form->SpeedButton10->isEnabled());
    EXPECT_EQ(Status(), "");
}

TEST_F(WindowTest, PositionBarShowsTheDraggedTimeAndSeeksOnRelease)
{
    UsePacedDevice();
    Form->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player().Playing);
    Form->SpeedButton3->click();
    SongLengths[0] = 15000;  // five minutes of the tone
    Form->SpeedButton4->click();
    ASSERT_TRUE(Player().Playing);
    QScrollBar* bar = Form->ScrollBar1;
    EXPECT_EQ(bar->maximum(), 15000);
    EXPECT_EQ(bar->singleStep(), 150);
    EXPECT_EQ(bar->pageStep(), 1500);

    bar->setSliderDown(true);
    bar->setSliderPosition(525);
    EXPECT_TRUE(Player().Dragging);
    EXPECT_EQ(Form->Label8->text(), "0:11");  // 10.5 s shows rounded up
    Form->Timer1Timer();  // the timer leaves a dragged bar alone
    EXPECT_EQ(bar->value(), 525);
    EXPECT_EQ(Form->Label8->text(), "0:11");
    bar->setSliderDown(false);
    EXPECT_FALSE(Player().Dragging);
    FinishSeek();
    EXPECT_EQ(VBLCount, 525);
    Form->Timer1Timer();  // the elapsed time rounds halves to even
    EXPECT_EQ(Form->Label8->text(), "0:10");

    // A page step seeks at once.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    FinishSeek();
    EXPECT_EQ(VBLCount, 2025);
    Form->Timer1Timer();
    EXPECT_EQ(Form->Label8->text(), "0:40");
    EXPECT_EQ(bar->value(), 2025);
    EXPECT_TRUE(Player().Playing);
}

// Moving the bar to the end of an eighteen-hour song: the window goes on
// with its events while the seek runs, shows the seek's progress, and Stop
// or closing the window take effect at once.
TEST_F(WindowTest, LongSeekLeavesTheWindowFreeForStopAndClose)
{
    UsePacedDevice();
    const std::string song = Dir + "/long.sndh";
    WriteFile(song, EighteenHourTone());
    QScrollBar* bar = Form->ScrollBar1;
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Stop");
        Form->OpenAndPlay(song);
        ASSERT_TRUE(Player().Playing) << Status().toStdString();
        ASSERT_EQ(bar->maximum(), EighteenHourFrames);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_LT(VBLCount, EighteenHourFrames);

        // A few rounds of the window's events: each runs a step at most.
        int paints = 0, steps = 0;
        int32_t reached = VBLCount;
        for (int round = 0; round < 3; ++round) {
            bool handled = false;
            QTimer::singleShot(0, Form.get(), [&] {
                handled = true;
                Form->StatusBar1->repaint();
                ++paints;
            });
            while (!handled)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (VBLCount != reached)
                ++steps;
            reached = VBLCount;
        }
        EXPECT_EQ(paints, 3);
        EXPECT_GE(steps, 1);
        EXPECT_LT(VBLCount, EighteenHourFrames);
        EXPECT_TRUE(Status().startsWith("Seeking: ")) << Status().toStdString();
        EXPECT_TRUE(Player().Playing);

        if (!close) {
            QTimer::singleShot(0, Form->SpeedButton3, &QToolButton::click);
            while (Player().Playing)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            EXPECT_FALSE(Player().SeekRunning());
            EXPECT_FALSE(Form->SeekTimer->isActive());
            EXPECT_EQ(Status(), "");
            EXPECT_LT(VBLCount, EighteenHourFrames);
        } else {
            // The loop ends once the window is closed; its end stops playback.
            QTimer::singleShot(0, Form.get(), [this] { Form->close(); });
            QApplication::exec();
            EXPECT_FALSE(Form->isVisible());
            EXPECT_LT(VBLCount, EighteenHourFrames);
            Form.reset();
            EXPECT_EQ(digsound_status(), digsound_rc_error_driver);  // the device is closed
        }
    }
}

TEST_F(WindowTest, AboutBox)
{
    WithModal<QMessageBox>(
        [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "About program");
            const QStringList lines = box->text().split('\n');
            ASSERT_EQ(lines.size(), 5);
            EXPECT_EQ(lines[0], "Quillet beta version 10");
            EXPECT_EQ(lines[3], "Compiled at 19 of November 2017");
            EXPECT_EQ(box->buttons().size(), 1);
            box->accept();
        },
        [&] { Form->SpeedButton2->click(); });
}

TEST_F(WindowTest, LoadButtonPlaysTheChosenFileAndStartsThereNextTime)
{
    alsa_test::use_file_device(Out);
    const std::string dir = Dir + "/music";
    std::filesystem::create_directory(dir);
    WriteFile(dir + "/code.MUS", TaglessCode);
    WithModal<QFileDialog>(
        [&](QFileDialog* d) {
            d->selectFile(QString::fromStdString(dir + "/code.MUS"));
            QMetaObject::invokeMethod(d, "accept");
        },
        [&] { Form->SpeedButton1->click(); });
    EXPECT_TRUE(Player().Playing) << Status().toStdString();
    EXPECT_TRUE(Form->Timer1->isActive());
    EXPECT_EQ(LoadedFileType, FileTypeMUS);
    EXPECT_EQ(Form->Label10->text(), "5:00");
    EXPECT_EQ(Form->OpenDialog1->directory().absolutePath(), QString::fromStdString(dir));
    EXPECT_EQ(std::filesystem::current_path(), StartDir);

    // A read error is shown in the status bar, not in a dialog.
    std::filesystem::remove(dir + "/code.MUS");
    Form->OpenAndPlay(dir + "/code.MUS");
    EXPECT_FALSE(Player().Playing);
    EXPECT_FALSE(Player().FileLoaded);
    EXPECT_FALSE(Form->Timer1->isActive());
    EXPECT_TRUE(Status().startsWith(QString::fromStdString(dir + "/code.MUS: "))) << Status().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A quit signal ends the player even while the modal Parameters dialog runs
// its own event loop; the window alone closing would leave the dialog (and
// the sound) running.
TEST_F(WindowTest, QuitSignalEndsThePlayerWithTheParametersDialogOpen)
{
    CatchQuitSignals();
    WatchQuitSignals([this] { Form->close(); });
    bool dialogShown = false;
    QTimer::singleShot(50, Form.get(), [this] { Form->SpeedButton8->click(); });
    QTimer::singleShot(300, [&] {
        dialogShown = Form2 && Form2->isVisible();
        ::raise(SIGTERM);
    });
    // Should the signal not end it, the test does, long after any machine has
    // handled the signal: the dialog goes, then the window, and so does the loop.
    bool endedByTheTest = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this, &endedByTheTest] {
        endedByTheTest = true;
        if (Form2)
            Form2->reject();
        Form->close();
    });
    guard.start(60000);
    QApplication::exec();
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(endedByTheTest) << "the signal did not end the player";
    EXPECT_FALSE(Form->isVisible());
    ASSERT_NE(Form2, nullptr);
    EXPECT_FALSE(Form2->isVisible());
    delete Form2;
    Form2 = nullptr;
}

// The program itself, offscreen, with a song on its command line: the first
// seconds the device receives are the frames the render tool makes.
TEST(Program, PlaysTheSongOnItsCommandLine)
{
    REQUIRE_CORPUS(song, "Hubbard_Rob__Goldrunner.sndh");
    const std::string dir = alsa_test::make_temp_dir();
    const std::string out = dir + "/out.raw";
    alsa_test::use_file_device(out);
    constexpr int seconds = 4;
    const size_t bytes = static_cast<size_t>(seconds) * OutputRate * sizeof(Buf);

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir));  // a channel of its own
    player.setProcessEnvironment(env);
    player.start(QUILLET_BIN, {QString::fromStdString(song)});
    ASSERT_TRUE(player.waitForStarted(60000));
    // The file device takes two periods at every tick of the player's timer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::exists(out) ? std::filesystem::file_size(out) < bytes : true) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "too little sound arrived";
        ASSERT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
        QThread::msleep(50);
    }
    player.kill();
    player.waitForFinished(10000);

    std::vector<Buf> heard = ReadFrames(out);
    heard.resize(static_cast<size_t>(seconds) * OutputRate);
    EXPECT_FALSE(Silent(heard));

    QProcess render;
    const QString wav = QString::fromStdString(dir + "/ref.wav");
    render.start(QUILLET_RENDER, {"--seconds", QString::number(seconds), QString::fromStdString(song), wav});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    std::vector<uint8_t> ref = alsa_test::read_file(wav.toStdString());
    ASSERT_GT(ref.size(), 44u);
    ref.erase(ref.begin(), ref.begin() + 44);
    EXPECT_TRUE(SameFrames(heard, ToFrames(ref)));
    alsa_test::release_alsa_config();
    std::filesystem::remove_all(dir);
}

// Every file below Dir with its size, as paths relative to Dir.
std::map<std::string, uintmax_t> FilesBelow(const std::string& Dir)
{
    std::map<std::string, uintmax_t> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), Dir).string()] = e.file_size();
    return files;
}

// Closing the program while it plays saves nothing: the toolkit's file
// dialog, which goes with the window, kept its view in the user's settings
// file and synced it to disk at every close, and closing waited for the disk.
TEST(Program, ClosingSavesNothingInTheUsersHome)
{
    const std::string dir = alsa_test::make_temp_dir();
    const std::string out = dir + "/out.raw";
    const std::string home = alsa_test::use_file_device(out);
    const auto before = FilesBelow(home);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir));  // a channel of its own
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QUILLET_BIN, {QString::fromStdString(TestSong("tone.sndh"))});
    ASSERT_TRUE(player.waitForStarted(60000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out) || std::filesystem::file_size(out) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sound arrived";
        ASSERT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
        QThread::msleep(20);
    }
    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    ASSERT_TRUE(player.waitForFinished(30000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);

    const auto after = FilesBelow(home);
    for (const auto& [name, size] : after)
        EXPECT_TRUE(before.count(name)) << "written: " << name;
    alsa_test::release_alsa_config();
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(home);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
