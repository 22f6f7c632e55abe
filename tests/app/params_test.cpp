// The Parameters dialog on the offscreen platform: presets picked on show,
// the cascades between rows, typed values, OK and Cancel, the range check,
// and the clock set it applies.
#include "app/params.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "player_test_util.h"

namespace {

// Everything the dialog's OK may change.
struct TClockSet {
    double Main, MC, MFP, YM, VB;
    int32_t CyclesPerVBL, YMStepPerSample;
    int64_t YMStepPerCycle;
    double CyclesPerMFPClock;
    bool Filter;
    TFilt_K K;
    bool operator==(const TClockSet&) const = default;
};

TClockSet CurrentClockSet()
{
    return {MainClock, MCClock, MFPClock, YMClock, VBClock, CyclesPerVBL, YMStepPerSample,
            YMStepPerCycle, CyclesPerMFPClock, FilterEnabled, Filt_K};
}

// The user picks an item of a list.
void Pick(QComboBox* List, int Item)
{
    List->setCurrentIndex(Item);
    emit List->activated(Item);
}

// The user replaces an edit's text by typing.
void Type(QLineEdit* Edit, const QString& Text)
{
    Edit->selectAll();
    if (Text.isEmpty())
        QTest::keyClick(Edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(Edit, Text);
}

bool LooksReadOnly(const QLineEdit* Edit)
{
    return Edit->isReadOnly() &&
           Edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Button);
}

bool LooksEditable(const QLineEdit* Edit)
{
    return !Edit->isReadOnly() &&
           Edit->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base);
}

class ParamsTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultClocks();
        FilterEnabled = true;
        DesignFIR();
        Form = std::make_unique<TForm2>();
    }
    void TearDown() override
    {
        Form.reset();
        SetDefaultClocks();
        FilterEnabled = true;
        DesignFIR();
    }

    // Shows the dialog as the P button does and runs Act while it is open;
    // a dialog that Act leaves open is cancelled. True when OK applied it.
    bool RunModal(const std::function<void(TForm2&)>& Act)
    {
        QTimer::singleShot(0, Form.get(), [this, Act] {
            Act(*Form);
            if (Form->RangeMessage())
                Form->RangeMessage()->close();
            if (Form->isVisible())
                Form->reject();
        });
        return ExecParameters(*Form);
    }

    std::unique_ptr<TForm2> Form;
};

TEST_F(ParamsTest, LayoutTextsAndListsInOrder)
{
    TForm2& f = *Form;
    EXPECT_EQ(f.windowTitle(), "Parameters");
    EXPECT_EQ(f.size(), QSize(330, 245));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.GroupBox1->title(), "Timings");
    EXPECT_EQ(f.Label1->text(), "Choose frequency or input own one");
    EXPECT_EQ(f.CheckBox1->text(), "FFT-filter (high quality downsampling)");
    EXPECT_EQ(f.CheckBox1->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(f.Button1->text(), "OK");
    EXPECT_TRUE(f.Button1->isDefault());
    EXPECT_EQ(f.Button2->text(), "Cancel");

    const struct {
        QLabel* Label;
        QComboBox* List;
        QLineEdit* Edit;
        const char* Name;
        QStringList Items;
    } rows[] = {
        {f.Label2, f.ComboBox1, f.Edit1, "Main clock", {"Tovel's 32084988 Hz", "32000000 Hz", "User defined"}},
        {f.Label3, f.ComboBox2, f.Edit2, "MC68000", {"Main clock / 4", "Documented", "User defined"}},
        {f.Label4, f.ComboBox3, f.Edit3, "MFP", {"Main clock / 13", "Documented", "YM2149 x 1.25", "User defined"}},
        {f.Label5, f.ComboBox4, f.Edit4, "YM2149", {"Main clock / 16", "Documented", "MFP / 1.25", "User defined"}},
        {f.Label6, f.ComboBox5, f.Edit5, "VBI", {"Tovel's 50.052", "Documented 50 Hz", "60 Hz", "User defined"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(r.Label->text(), r.Name);
        EXPECT_FALSE(r.List->isEditable());
        QStringList items;
        for (int i = 0; i < r.List->count(); ++i)
            items << r.List->itemText(i);
        EXPECT_EQ(items, r.Items);
        EXPECT_TRUE(LooksReadOnly(r.Edit));
    }
}

TEST_F(ParamsTest, RowsFitTheFixedSizeWithALargeDesktopFont)
{
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSize(20);
    QApplication::setFont(large);
    TForm2 f;
    f.show();
    EXPECT_LE(f.layout()->minimumSize().width(), 330);
    EXPECT_LE(f.layout()->minimumSize().height(), 245);
    QApplication::setFont(desktop);
}

TEST_F(ParamsTest, StartUpClocksShowTheirPresets)
{
    FilterEnabled = false;
    Form->show();
    TForm2& f = *Form;
    EXPECT_EQ(f.ComboBox1->currentText(), "Tovel's 32084988 Hz");
    EXPECT_EQ(f.ComboBox2->currentText(), "Main clock / 4");
    EXPECT_EQ(f.ComboBox3->currentText(), "Main clock / 13");
    EXPECT_EQ(f.ComboBox4->currentText(), "Main clock / 16");
    EXPECT_EQ(f.ComboBox5->currentText(), "Tovel's 50.052");
    EXPECT_EQ(f.Edit1->text(), "32084988");
    EXPECT_EQ(f.Edit2->text(), "8021247");
    EXPECT_EQ(f.Edit3->text(), "2468076");
    EXPECT_EQ(f.Edit4->text(), "2005311.75");
    EXPECT_EQ(f.Edit5->text(), "50.052");
    for (QLineEdit* e : {f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit5})
        EXPECT_TRUE(LooksReadOnly(e));
    EXPECT_FALSE(f.CheckBox1->isChecked());  // shows FilterEnabled
    f.hide();
}

TEST_F(ParamsTest, PresetTextsReadBackAsTheSameValues)
{
    for (double v : {32084988.0, 32000000.0 / 13, 32084988.0 * 0.0625, 2457600.0 / 1.25,
                     50.052, 1e-9, 1e300, -4.5})
        EXPECT_EQ(QLocale::c().toDouble(ClockText(v)), v) << ClockText(v).toStdString();
    EXPECT_EQ(ClockText(32000000.0), "32000000");
}

TEST_F(ParamsTest, MainClockPresetCarriesToTheRowsOnItsDivisions)
{
    Form->show();
    TForm2& f = *Form;
    Pick(f.ComboBox1, 1);  // "32000000 Hz"
    EXPECT_EQ(f.MainClc(), 32000000.0);
    EXPECT_EQ(f.Edit1->text(), "32000000");
    EXPECT_EQ(f.MCClc(), 8000000.0);
    EXPECT_EQ(f.Edit2->text(), "8000000");
    EXPECT_EQ(f.MFPClc(), 32000000.0 / 13);
    EXPECT_EQ(f.Edit3->text(), ClockText(32000000.0 / 13));
    EXPECT_EQ(f.YMClc(), 2000000.0);
    EXPECT_EQ(f.Edit4->text(), "2000000");
    EXPECT_EQ(f.VBClc(), 50.052);

    // Rows off their first item keep their values; the YM2149 row on
    // "MFP / 1.25" follows the MFP row that the main clock moved.
    Pick(f.ComboBox2, 1);  // MC68000 "Documented"
    Pick(f.ComboBox4, 2);  // YM2149 "MFP / 1.25"
    EXPECT_EQ(f.YMClc(), 32000000.0 / 13 / 1.25);
    Pick(f.ComboBox1, 2);  // "User defined"
    EXPECT_TRUE(LooksEditable(f.Edit1));
    EXPECT_TRUE(f.Edit1->hasSelectedText());
    EXPECT_EQ(f.MainClc(), 32000000.0);
    Type(f.Edit1, "26000000");
    EXPECT_EQ(f.Edit1->text(), "26000000");  // the user's text stays as typed
    EXPECT_EQ(f.MainClc(), 26000000.0);
    EXPECT_EQ(f.MCClc(), 8000000.0);
    EXPECT_EQ(f.MFPClc(), 2000000.0);
    EXPECT_EQ(f.YMClc(), 1600000.0);
    EXPECT_EQ(f.Edit4->text(), "1600000");
}

TEST_F(ParamsTest, CrossLinkedRowsFollowEachOtherOneStep)
{
    Form->show();
    TForm2& f = *Form;
    Pick(f.ComboBox4, 2);  // YM2149 "MFP / 1.25"
    EXPECT_EQ(f.YMClc(), 2468076.0 / 1.25);
    EXPECT_TRUE(LooksReadOnly(f.Edit4));
    Pick(f.ComboBox3, 3);  // MFP "User defined"
    Type(f.Edit3, "2500000");
    EXPECT_EQ(f.MFPClc(), 2500000.0);
    EXPECT_EQ(f.YMClc(), 2000000.0);
    EXPECT_EQ(f.Edit4->text(), "2000000");

    // Both rows linked: each setter updates the other row once and stops.
    Pick(f.ComboBox3, 2);  // MFP "YM2149 x 1.25"
    EXPECT_EQ(f.MFPClc(), 2500000.0);
    EXPECT_EQ(f.YMClc(), 2000000.0);
    Pick(f.ComboBox1, 1);  // no row on a main-clock division but MC68000
    EXPECT_EQ(f.MCClc(), 8000000.0);
    EXPECT_EQ(f.MFPClc(), 2500000.0);
    EXPECT_EQ(f.YMClc(), 2000000.0);
}

TEST_F(ParamsTest, LinkedValueAppliedReopensAsUserDefined)
{
    const double mfp = 2005311.75 * 1.25;
    ASSERT_TRUE(RunModal([](TForm2& f) {
        Pick(f.ComboBox3, 2);  // MFP "YM2149 x 1.25"
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    }));
    EXPECT_EQ(MFPClock, mfp);
    EXPECT_EQ(CyclesPerMFPClock, MCClock / mfp);

    Form->show();
    EXPECT_EQ(Form->ComboBox3->currentText(), "User defined");
    EXPECT_TRUE(LooksEditable(Form->Edit3));
    EXPECT_EQ(Form->Edit3->text(), ClockText(mfp));
    EXPECT_EQ(Form->MFPClc(), mfp);
    EXPECT_EQ(Form->ComboBox4->currentText(), "Main clock / 16");
}

TEST_F(ParamsTest, TypedTextsConvertTrimmedOrAreIgnored)
{
    const struct {
        const char* Text;
        double Value;  // the field afterwards (it starts at 60)
    } cases[] = {
        {"abc", 60},        // letters: nothing changes
        {"", 60},           // empty
        {"1,5", 1},         // no group or decimal comma: "1" was the last number
        {"12abc", 12},      // the last number typed before the letters holds
        {"  55.5  ", 55.5}, // blanks around the number are trimmed
        {"7e1", 70},
        {"-3", -3},         // converts; the range check on OK refuses it
    };
    Form->show();
    Pick(Form->ComboBox5, 2);  // 60 Hz
    Pick(Form->ComboBox5, 3);  // "User defined"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Form->SetVBClc(true, 60);
        Type(Form->Edit5, c.Text);
        EXPECT_EQ(Form->Edit5->text(), c.Text);
        EXPECT_EQ(Form->VBClc(), c.Value);
    }

    // A row on a preset cannot be typed into.
    Type(Form->Edit2, "123");
    EXPECT_EQ(Form->Edit2->text(), "8021247");
    EXPECT_EQ(Form->MCClc(), 8021247.0);
}

TEST_F(ParamsTest, CancelDiscardsChanges)
{
    const TClockSet before = CurrentClockSet();
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel button");
        EXPECT_FALSE(RunModal([escape](TForm2& f) {
            Pick(f.ComboBox1, 1);
            Pick(f.ComboBox5, 3);
            Type(f.Edit5, "70");
            f.CheckBox1->setChecked(false);
            if (escape)
                QTest::keyClick(&f, Qt::Key_Escape);
            else
                QTest::mouseClick(f.Button2, Qt::LeftButton);
        }));
        EXPECT_EQ(CurrentClockSet(), before);
        Form->show();
        EXPECT_EQ(Form->ComboBox1->currentIndex(), 0);
        EXPECT_EQ(Form->ComboBox5->currentIndex(), 0);
        EXPECT_EQ(Form->Edit5->text(), "50.052");
        EXPECT_EQ(Form->VBClc(), 50.052);
        EXPECT_TRUE(Form->CheckBox1->isChecked());
        Form->hide();
    }
}

TEST_F(ParamsTest, PresetsMatchWithinATenthOfAMicrohertz)
{
    const struct {
        double* Clock;
        double Value;
        QComboBox* TForm2::*List;
        int Item;
    } cases[] = {
        {&MainClock, 32084988.0 + 0.9e-7, &TForm2::ComboBox1, 0},
        {&MainClock, 32000000.0 - 0.9e-7, &TForm2::ComboBox1, 1},
        {&MainClock, 32000000.0 + 2e-7, &TForm2::ComboBox1, 2},
        {&MCClock, 8021247.0 - 0.9e-7, &TForm2::ComboBox2, 0},
        {&MCClock, 8000000.0 + 2e-7, &TForm2::ComboBox2, 2},
        {&MFPClock, 2457600.0 + 0.9e-7, &TForm2::ComboBox3, 1},
        {&MFPClock, 2457600.0 + 2e-7, &TForm2::ComboBox3, 3},
        {&YMClock, 2005311.75 + 0.9e-7, &TForm2::ComboBox4, 0},
        {&YMClock, 2005311.75 - 2e-7, &TForm2::ComboBox4, 3},
        {&VBClock, 50.0 + 0.9e-7, &TForm2::ComboBox5, 1},
        {&VBClock, 60.0 - 0.5e-7, &TForm2::ComboBox5, 2},
        {&VBClock, 50.0 + 1.5e-7, &TForm2::ComboBox5, 3},
        // Equal to a cross-linked item only: "User defined".
        {&YMClock, 2468076.0 / 1.25, &TForm2::ComboBox4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        SetDefaultClocks();
        *c.Clock = c.Value;
        Form->show();
        QComboBox* list = (*Form).*c.List;
        EXPECT_EQ(list->currentIndex(), c.Item);
        Form->hide();
    }
}

TEST_F(ParamsTest, OkAppliesTheClocksWithTheirDerivedValues)
{
    ASSERT_TRUE(RunModal([](TForm2& f) {
        Pick(f.ComboBox1, 2);
        Type(f.Edit1, "1000000");
        Pick(f.ComboBox2, 2);
        Type(f.Edit2, "100001");  // 50000.5 cycles per vertical blank: to even
        Pick(f.ComboBox3, 1);
        Pick(f.ComboBox4, 3);
        Type(f.Edit4, " 89964000 ");
        Pick(f.ComboBox5, 3);
        Type(f.Edit5, "2");
        f.CheckBox1->setChecked(false);
        f.Button1->click();
    }));
    EXPECT_EQ(MainClock, 1000000.0);
    EXPECT_EQ(MCClock, 100001.0);
    EXPECT_EQ(MFPClock, 2457600.0);
    EXPECT_EQ(YMClock, 89964000.0);
    EXPECT_EQ(VBClock, 2.0);
    EXPECT_EQ(CyclesPerVBL, 50000);
    EXPECT_EQ(YMStepPerCycle, std::llround(89964000.0 / 100001.0 * 0.125 * 4294967296.0));
    EXPECT_EQ(YMStepPerSample, 255 << 16);  // 255 ticks per output frame
    EXPECT_EQ(CyclesPerMFPClock, 100001.0 / 2457600.0);
    EXPECT_FALSE(FilterEnabled);
    const TFilt_K k = Filt_K;
    DesignFIR();  // for the same YM2149 clock
    EXPECT_EQ(Filt_K, k);
    SetDefaultClocks();
    DesignFIR();
    EXPECT_NE(Filt_K, k);
}

// Each case makes one row leave its range; OK then keeps the dialog open,
// marks the row, names the range, and nothing is applied.
TEST_F(ParamsTest, OutOfRangeClocksAreRefused)
{
    const struct {
        const char* Name;
        std::function<void(TForm2&)> Set;
        int Row;
        const char* Message;
    } cases[] = {
        {"main clock low", [](TForm2& f) { f.SetMainClc(true, 999.99); }, TForm2::RowMain,
         "Main clock must lie between 1000 Hz and 100000000 Hz."},
        {"main clock high", [](TForm2& f) { f.SetMainClc(true, 100000000.5); }, TForm2::RowMain, "Main clock"},
        {"MC68000 from a low main clock", [](TForm2& f) { f.SetMainClc(true, 3000); }, TForm2::RowMC,
         "MC68000 must lie between 1000 Hz and 100000000 Hz."},
        {"MC68000 zero", [](TForm2& f) { f.SetMCClc(true, 0); }, TForm2::RowMC, "MC68000"},
        {"MFP negative", [](TForm2& f) { f.SetMFPClc(true, -2457600); }, TForm2::RowMFP, "MFP must"},
        {"YM2149 low", [](TForm2& f) { f.SetYMClc(true, 352799.9); }, TForm2::RowYM,
         "YM2149 must lie between 352800 Hz and 89964000 Hz."},
        {"YM2149 high", [](TForm2& f) { f.SetYMClc(true, 89964000.1); }, TForm2::RowYM, "YM2149"},
        {"YM2149 not a number", [](TForm2& f) { f.SetYMClc(true, std::nan("")); }, TForm2::RowYM, "YM2149"},
        {"YM2149 infinite", [](TForm2& f) { f.SetYMClc(true, HUGE_VAL); }, TForm2::RowYM, "YM2149"},
        {"YM2149 ticks per CPU cycle",
         [](TForm2& f) {
             f.SetMCClc(true, 1000);
             f.SetYMClc(true, 2048001);
         },
         TForm2::RowYM, "at most 2048 times the MC68000 clock, 2048000 Hz"},
        {"VBI zero", [](TForm2& f) { f.SetVBClc(true, 0); }, TForm2::RowVB,
         "VBI must lie between 1 Hz and 1000 Hz."},
        {"VBI high", [](TForm2& f) { f.SetVBClc(true, 1000.001); }, TForm2::RowVB, "VBI"},
    };
    const TClockSet before = CurrentClockSet();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(RunModal([&c](TForm2& f) {
            c.Set(f);
            QTest::mouseClick(f.Button1, Qt::LeftButton);
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(f.MarkedRow(), c.Row);
            ASSERT_NE(f.RangeMessage(), nullptr);
            EXPECT_TRUE(f.RangeMessage()->isVisible());
            EXPECT_NE(f.RangeMessage()->text().indexOf(c.Message), -1)
                << f.RangeMessage()->text().toStdString();
            EXPECT_FALSE(ApplyParameters(f));
        }));
        EXPECT_EQ(CurrentClockSet(), before);
    }

    // Corrected, the next OK applies and clears the mark.
    EXPECT_TRUE(RunModal([](TForm2& f) {
        Pick(f.ComboBox5, 3);
        Type(f.Edit5, "0");
        f.Button1->click();
        EXPECT_EQ(f.MarkedRow(), TForm2::RowVB);
        f.RangeMessage()->close();
        Type(f.Edit5, "1000");
        f.Button1->click();
        EXPECT_EQ(f.MarkedRow(), -1);
    }));
    EXPECT_EQ(VBClock, 1000.0);
}

TEST_F(ParamsTest, RangeEndsAreAccepted)
{
    ASSERT_TRUE(RunModal([](TForm2& f) {
        Pick(f.ComboBox1, 2);
        Type(f.Edit1, "100000000");
        Pick(f.ComboBox2, 2);
        Type(f.Edit2, "1000");
        Pick(f.ComboBox3, 3);
        Type(f.Edit3, "100000000");
        Pick(f.ComboBox4, 3);
        Type(f.Edit4, "352800");
        Pick(f.ComboBox5, 3);
        Type(f.Edit5, "1000");
        f.Button1->click();
    }));
    EXPECT_EQ(CyclesPerVBL, 1);
    EXPECT_EQ(YMStepPerCycle, std::llround(352800.0 / 1000.0 * 0.125 * 4294967296.0));
    EXPECT_EQ(YMStepPerSample, 65536);  // one tick per output frame

    ASSERT_TRUE(RunModal([](TForm2& f) {
        f.SetMCClc(true, 43928);
        f.SetYMClc(true, 89964000);  // 2047.99 times the CPU clock
        f.Button1->click();
    }));
    EXPECT_EQ(YMStepPerCycle, std::llround(89964000.0 / 43928.0 * 0.125 * 4294967296.0));
}

}  // namespace

namespace {

// Frequency of the tone in the left channel of Frames (44100 Hz): rising
// crossings of the mean, first to last. 0 when fewer than two.
double TonePitch(const std::vector<Buf>& Frames)
{
    double mean = 0;
    for (const Buf& f : Frames)
        mean += f.Left;
    mean /= static_cast<double>(Frames.size());
    std::vector<size_t> rises;
    for (size_t i = 1; i < Frames.size(); ++i) {
        if (Frames[i - 1].Left < mean && Frames[i].Left >= mean)
            rises.push_back(i);
    }
    if (rises.size() < 2)
        return 0;
    return static_cast<double>(rises.size() - 1) * 44100.0 / static_cast<double>(rises.back() - rises.front());
}

// The window playing into the file device at Out; each test leaves the
// dialog, the clocks and the device as it found them, also when it fails.
class ParamsPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { alsa_test::use_file_device(Out); }
    void TearDown() override
    {
        delete Form2;
        Form2 = nullptr;
        SetDefaultClocks();
        alsa_test::release_alsa_config();
        std::filesystem::remove_all(Dir);
    }

    const std::string Dir = alsa_test::make_temp_dir();
    const std::string Out = Dir + "/frames.raw";
};

// The window plays a steady tone (a 50 Hz song) into the file device; the P
// button's OK changes the YM2149 clock. The frames rendered before it keep
// the old pitch; from the next slice on the tone follows the new clock.
TEST_F(ParamsPlaybackTest, OkDuringPlaybackRetunesTheFramesFromTheNextSlice)
{
    const double ym = 4010623.5;
    {
        TForm1 window;
        // The test pumps, and only the test: the window's timer, which every
        // start runs again, never reaches the player, not even while the
        // dialog's own event loop runs.
        const QSignalBlocker pumpByHand(window.Timer1);
        window.OpenAndPlay(player_test::TestSong("tone.sndh"));
        ASSERT_TRUE(window.Player().Playing);
        EXPECT_TRUE(window.Timer1->isActive());

        QTimer::singleShot(0, [ym] {
            ASSERT_NE(Form2, nullptr);
            // The song's replay rate set the vertical blank.
            EXPECT_EQ(Form2->ComboBox5->currentText(), "Documented 50 Hz");
            Pick(Form2->ComboBox4, 3);
            Type(Form2->Edit4, ClockText(ym));
            // The user takes longer than a few ticks of the timer.
            QTest::qWait(4 * PumpIntervalMs);
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);
            if (Form2->isVisible())
                Form2->reject();
        });
        window.SpeedButton8Click();
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_EQ(YMClock, ym);
        ASSERT_TRUE(window.FillBuffers());
        window.StopPlaying();
    }
    // The start filled both periods of the device (the file device consumes
    // at once), the pump after OK the next two; the file holds them all once
    // the device is closed.
    const std::vector<Buf> frames = player_test::ReadFrames(Out);
    const size_t before = size_t{DevicePeriods} * PeriodFrames;
    ASSERT_EQ(frames.size(), 2 * before);
    const auto tenth = [&frames](size_t From) {
        return std::vector<Buf>(frames.begin() + static_cast<std::ptrdiff_t>(From),
                                frames.begin() + static_cast<std::ptrdiff_t>(From + 4410));
    };
    EXPECT_NEAR(TonePitch(tenth(before - 4410)), 2005311.75 / 1600, 2);
    EXPECT_NEAR(TonePitch(tenth(before)), ym / 1600, 4);

}

// A later start hands a 50 Hz song to the window while the dialog is open
// over a 200 Hz song; the new song's start sets its replay rate. OK applies
// what the user changed in the dialog (with the rows that follow it) and
// leaves the rest as the machine has it now.
TEST_F(ParamsPlaybackTest, OkKeepsTheRateOfASongStartedWhileTheDialogWasOpen)
{
    const struct {
        const char* Name;
        std::function<void(TForm2&)> Act;
        double MC, VB;
    } cases[] = {
        {"nothing changed", [](TForm2&) {}, 8021247.0, 50.0},
        {"main clock changed", [](TForm2& f) { Pick(f.ComboBox1, 1); }, 8000000.0, 50.0},
        {"VBI chosen", [](TForm2& f) { Pick(f.ComboBox5, 2); }, 8021247.0, 60.0},
        // The rate it showed, set again by the user.
        {"VBI typed", [](TForm2& f) {
             Pick(f.ComboBox5, 3);
             Type(f.Edit5, "200");
         }, 8021247.0, 200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetDefaultClocks();
        TForm1 window;
        window.Timer1->stop();  // the test pumps
        window.OpenAndPlay(player_test::TestSong("fast.sndh"));
        ASSERT_TRUE(window.Player().Playing);
        ASSERT_EQ(VBClock, 200.0);

        QTimer::singleShot(0, [&window, &c] {
            ASSERT_NE(Form2, nullptr);
            EXPECT_EQ(Form2->Edit5->text(), "200");
            c.Act(*Form2);
            // What a later start sends.
            for (const std::string& m : {std::string("?"), player_test::TestSong("tone.sndh"), std::string()})
                window.IPCMessage(m);
            EXPECT_EQ(window.Edit2->text(), "Tone");
            EXPECT_EQ(VBClock, 50.0);
            QTest::mouseClick(Form2->Button1, Qt::LeftButton);
            if (Form2->isVisible())
                Form2->reject();
        });
        if (!Form2)
            Form2 = new TForm2;
        EXPECT_TRUE(ExecParameters(*Form2));
        EXPECT_TRUE(window.Player().Playing);
        EXPECT_EQ(MCClock, c.MC);
        EXPECT_EQ(VBClock, c.VB);
        EXPECT_EQ(CyclesPerVBL, std::lrint(c.MC / c.VB));
    }
}

// OK with nothing changed while one song plays: the device receives the
// frames the engine renders without any dialog.
TEST_F(ParamsPlaybackTest, OkWithNothingChangedKeepsTheFrames)
{
    REQUIRE_CORPUS(song, "Frequent__DMA__Zero_Person.sndh");
    SetDefaultClocks();
    std::vector<Buf> reference;
    {
        TForm1 window;
        window.Timer1->stop();  // the test pumps
        window.OpenAndPlay(song);
        ASSERT_TRUE(window.Player().Playing);
        for (int i = 0; i < 2; ++i) {
            QTimer::singleShot(0, [] { QTest::mouseClick(Form2->Button1, Qt::LeftButton); });
            window.SpeedButton8Click();
            EXPECT_FALSE(Form2->isVisible());
            ASSERT_TRUE(window.FillBuffers());
        }
        window.StopPlaying();
        // The file holds everything written once the device is closed.
        const size_t written = player_test::ReadFrames(Out).size();
        EXPECT_GE(written, size_t{DevicePeriods + 2} * PeriodFrames);  // the start and the two fills
        reference = player_test::RenderReference(IsSTE, written);
    }
    EXPECT_TRUE(player_test::SameFrames(player_test::ReadFrames(Out), reference));

}

}  // namespace
