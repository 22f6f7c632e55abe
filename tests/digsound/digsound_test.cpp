#include "digsound/digsound.h"
#include "tests/support/alsa_test_env.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int32_t kRate = 44100;
// Short periods keep the paced cases quick: 4410 frames of 100 ms.
constexpr int32_t kPeriodMs = 100;
constexpr int32_t kPeriodFrames = kRate * kPeriodMs / 1000;
// Only ends a wait that would never end: what the tests wait for takes well
// under a second, but a small, loaded machine may stall a test for seconds.
constexpr auto kDeadline = 30s;

// 16-bit stereo frames carrying their own index, so the output shows which
// frames were played, in which order, and whether any came twice.
void fill_indexed(void* Buffer, int32_t Frames, uint32_t First)
{
    auto* out = static_cast<uint8_t*>(Buffer);
    for (int32_t i = 0; i < Frames; ++i) {
        const uint32_t index = First + static_cast<uint32_t>(i);
        std::memcpy(out + 4 * i, &index, 4);
    }
}

std::vector<uint32_t> frame_indices(const std::vector<uint8_t>& Bytes)
{
    std::vector<uint32_t> out(Bytes.size() / 4);
    if (!out.empty())
        std::memcpy(out.data(), Bytes.data(), out.size() * 4);
    return out;
}

std::vector<uint32_t> indices(uint32_t First, uint32_t Count)
{
    std::vector<uint32_t> out(Count);
    for (uint32_t i = 0; i < Count; ++i)
        out[i] = First + i;
    return out;
}

template <typename Pred>
bool wait_until(Pred Done)
{
    const auto end = clock_type::now() + kDeadline;
    while (!Done()) {
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class DigsoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = alsa_test::make_temp_dir();
        output_ = dir_ + "/out.raw";
    }
    void TearDown() override
    {
        digsound_close();
        alsa_test::release_alsa_config();
    }

    // Waits for a free period, writes Frames indexed frames (at most one
    // period) and returns the result of the push.
    int32_t push_indexed(int32_t Frames)
    {
        void* buffer = nullptr;
        int32_t lent = 0;
        int32_t rc = digsound_rc_no_buffer;
        EXPECT_TRUE(wait_until([&] { return (rc = digsound_get_buffer(buffer, lent)) != digsound_rc_no_buffer; }));
        EXPECT_EQ(rc, digsound_rc_done);
        EXPECT_LE(Frames, lent);
        if (rc != digsound_rc_done || Frames > lent)
            return rc;
        fill_indexed(buffer, Frames, next_index_);
        const int32_t pushed = digsound_push(Frames);
        if (pushed == digsound_rc_done)
            next_index_ += static_cast<uint32_t>(Frames);
        return pushed;
    }

    // Writes Frames indexed frames, a period at a time.
    void push_all(int32_t Frames)
    {
        while (Frames > 0) {
            void* buffer = nullptr;
            int32_t lent = 0;
            ASSERT_TRUE(wait_until([&] { return digsound_get_buffer(buffer, lent) == digsound_rc_done; }));
            const int32_t n = std::min(Frames, lent);
            fill_indexed(buffer, n, next_index_);
            ASSERT_EQ(digsound_push(n), digsound_rc_done);
            next_index_ += static_cast<uint32_t>(n);
            Frames -= n;
        }
    }

    int64_t position()
    {
        int64_t frames = -1;
        EXPECT_EQ(digsound_get_position(frames), digsound_rc_done);
        return frames;
    }

    size_t output_frames() const { return alsa_test::read_file(output_).size() / 4; }
    std::vector<uint32_t> output_indices() const { return frame_indices(alsa_test::read_file(output_)); }

    // Waits for digsound_status to leave "playing"; returns its last result.
    int32_t wait_for_done()
    {
        int32_t status = digsound_rc_playing;
        EXPECT_TRUE(wait_until([&] { return (status = digsound_status()) != digsound_rc_playing; }));
        return status;
    }

    std::string dir_;
    std::string output_;
    uint32_t next_index_ = 0;
};

// --- The file device: every written frame reaches the file at once. ---

class DigsoundFileTest : public DigsoundTest {
protected:
    void SetUp() override
    {
        DigsoundTest::SetUp();
        alsa_test::use_file_device(output_);
    }
};

TEST_F(DigsoundFileTest, LendsOnePeriodAndWritesExactlyWhatWasPushed)
{
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, 370), digsound_rc_done);
    void* buffer = nullptr;
    int32_t period = 0;
    ASSERT_EQ(digsound_get_buffer(buffer, period), digsound_rc_done);
    // Two periods are free, one is lent: about 370 ms, never the whole buffer.
    EXPECT_GT(period, kRate * 300 / 1000);
    EXPECT_LT(period, kRate * 450 / 1000);

    fill_indexed(buffer, period, 0);
    ASSERT_EQ(digsound_push(period), digsound_rc_done);
    void* again = nullptr;
    int32_t frames = 0;
    ASSERT_EQ(digsound_get_buffer(again, frames), digsound_rc_done);
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(frames, period);
    fill_indexed(buffer, 100, static_cast<uint32_t>(period));
    ASSERT_EQ(digsound_push(100), digsound_rc_done);

    // This device plays instantly: everything written counts as heard.
    EXPECT_EQ(position(), period + 100);
    EXPECT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(digsound_status(), digsound_rc_done);
    digsound_close();
    EXPECT_EQ(output_indices(), indices(0, static_cast<uint32_t>(period) + 100));
}

struct sample_layout {
    int32_t channels;
    int32_t bits;
    size_t frame_bytes;
};

// Test names and messages show a parameter by its values.
void PrintTo(const sample_layout& l, std::ostream* out)
{
    *out << l.channels << " channels of " << l.bits << " bits, " << l.frame_bytes << " bytes a frame";
}

class DigsoundLayoutTest : public DigsoundFileTest, public ::testing::WithParamInterface<sample_layout> {};

// The period buffer holds Channels x Bits/8 bytes a frame, and the device
// takes them as packed little-endian samples of that width.
TEST_P(DigsoundLayoutTest, PeriodBufferMatchesTheSampleLayout)
{
    const sample_layout layout = GetParam();
    ASSERT_EQ(digsound_open(layout.channels, kRate, layout.bits, 2, kPeriodMs), digsound_rc_done);
    void* buffer = nullptr;
    int32_t period = 0;
    ASSERT_EQ(digsound_get_buffer(buffer, period), digsound_rc_done);
    std::vector<uint8_t> pattern(static_cast<size_t>(period) * layout.frame_bytes);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i % 251);
    std::memcpy(buffer, pattern.data(), pattern.size());
    ASSERT_EQ(digsound_push(period), digsound_rc_done);
    digsound_close();
    EXPECT_EQ(alsa_test::read_file(output_), pattern);
}

INSTANTIATE_TEST_SUITE_P(Widths, DigsoundLayoutTest,
                         ::testing::Values(sample_layout{1, 8, 1}, sample_layout{2, 16, 4}, sample_layout{2, 24, 6},
                                           sample_layout{2, 32, 8}, sample_layout{6, 16, 12}),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) + "x" + std::to_string(info.param.bits) + "bits";
                         });

struct open_arguments {
    int32_t channels, rate, bits, periods, period_ms;
};

TEST_F(DigsoundFileTest, RefusesBadOpenArgumentsAndStaysClosed)
{
    const open_arguments bad[] = {
        {0, kRate, 16, 2, 370},  {-2, kRate, 16, 2, 370},     {2, 0, 16, 2, 370},      {2, -44100, 16, 2, 370},
        {2, kRate, 0, 2, 370},   {2, kRate, 12, 2, 370},      {2, kRate, -16, 2, 370}, {2, kRate, 64, 2, 370},
        {2, kRate, 16, 0, 370},  {2, kRate, 16, -1, 370},     {2, kRate, 16, 2, 0},    {2, kRate, 16, 2, -370},
        {2, kRate, 16, 4096, 1048576},   // buffer time beyond 32 bits of microseconds
    };
    for (const open_arguments& a : bad) {
        SCOPED_TRACE(testing::Message() << a.channels << " ch, " << a.rate << " Hz, " << a.bits << " bits, "
                                        << a.periods << " x " << a.period_ms << " ms");
        EXPECT_EQ(digsound_open(a.channels, a.rate, a.bits, a.periods, a.period_ms), digsound_rc_bad_parameter);
        void* buffer = nullptr;
        int32_t frames = 0;
        EXPECT_NE(digsound_get_buffer(buffer, frames), digsound_rc_done);
    }
    // Nothing was left open.
    EXPECT_EQ(digsound_open(2, kRate, 16, 2, 370), digsound_rc_done);
}

TEST_F(DigsoundFileTest, RefusesPushesOutsideTheLentBuffer)
{
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_done);
    void* buffer = nullptr;
    int32_t period = 0;
    ASSERT_EQ(digsound_get_buffer(buffer, period), digsound_rc_done);
    EXPECT_EQ(digsound_push(period + 1), digsound_rc_bad_parameter);
    EXPECT_EQ(digsound_push(-1), digsound_rc_bad_parameter);

    digsound_free_buffer();
    EXPECT_EQ(digsound_push(1), digsound_rc_no_buffer);
    EXPECT_EQ(digsound_get_buffer(buffer, period), digsound_rc_no_buffer);
    digsound_close();
    EXPECT_EQ(output_frames(), 0u);
}

TEST_F(DigsoundFileTest, OpeningTwiceKeepsTheDeviceButNotTheBuffer)
{
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_done);
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    EXPECT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_already_opened);
    void* buffer = nullptr;
    int32_t frames = 0;
    EXPECT_EQ(digsound_get_buffer(buffer, frames), digsound_rc_no_buffer);
    EXPECT_EQ(digsound_push(1), digsound_rc_no_buffer);
    // The device itself is untouched.
    EXPECT_EQ(position(), kPeriodFrames);
    EXPECT_EQ(digsound_close(), digsound_rc_done);
    EXPECT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_done);
}

TEST_F(DigsoundFileTest, ClosedDeviceReportsErrorsInsteadOfCrashing)
{
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_done);
    ASSERT_EQ(digsound_close(), digsound_rc_done);
    EXPECT_EQ(digsound_close(), digsound_rc_done);
    int marker = 0;
    void* buffer = &marker;
    int32_t frames = 7;
    int64_t position = 9;
    EXPECT_EQ(digsound_get_buffer(buffer, frames), digsound_rc_error_driver);
    EXPECT_EQ(buffer, &marker);
    EXPECT_EQ(frames, 7);
    EXPECT_EQ(digsound_push(0), digsound_rc_error_driver);
    EXPECT_EQ(digsound_finish(), digsound_rc_error_driver);
    EXPECT_EQ(digsound_reset(), digsound_rc_error_driver);
    EXPECT_EQ(digsound_pause(), digsound_rc_error_driver);
    EXPECT_EQ(digsound_continue(), digsound_rc_error_driver);
    EXPECT_EQ(digsound_get_position(position), digsound_rc_error_driver);
    EXPECT_EQ(position, 9);
    EXPECT_EQ(digsound_status(), digsound_rc_error_driver);
    EXPECT_EQ(digsound_last_error, -EBADFD);
}

TEST(DigsoundTexts, EveryCodeHasItsText)
{
    const std::pair<int32_t, const char*> texts[] = {
        {-1, "No error"},
        {0, "No error"},
        {2, "Device already opened"},
        {3, "Can't allocate memory (GetMem)"},
        {4, "Specified SampleRate is not supported by device"},
        {5, "Invalid parameter"},
        {6, "No buffer"},
        {7, "Some buffer data was not sent to device"},
        {8, "Device is not prepared and not running"},
        {9, "Unhandled error"},
        {10, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(digsound_error_text(code), text) << code;

    // Code 1 is ALSA's text for the last ALSA result.
    EXPECT_FALSE(digsound_check(-EIO));
    EXPECT_EQ(digsound_last_error, -EIO);
    EXPECT_EQ(digsound_error_text(digsound_rc_error_driver), snd_strerror(-EIO));
    EXPECT_TRUE(digsound_check(0));
    EXPECT_EQ(digsound_last_error, 0);
}

// --- A device that takes 48000 Hz only, without resampling. ---

TEST(DigsoundRateTest, RateTheDeviceOnlyApproximatesIsRefused)
{
    alsa_test::use_rate_locked_device(48000);
    EXPECT_EQ(digsound_open(2, kRate, 16, 2, 370), digsound_rc_samplerate_not_supported);
    // The device was closed again: the exact rate opens.
    EXPECT_EQ(digsound_open(2, 48000, 16, 2, 370), digsound_rc_done);
    digsound_close();
    alsa_test::release_alsa_config();
}

// --- The paced device: frames are played at the real rate. ---

class DigsoundPacedTest : public DigsoundTest {
protected:
    void use_paced(bool RefusePause = false, long AcceptFrames = -1)
    {
        alsa_test::paced_options options;
        options.output = output_;
        options.refuse_pause = RefusePause;
        options.accept_frames = AcceptFrames;
        alsa_test::use_paced_device(options);
    }
    void open_paced(bool RefusePause = false, long AcceptFrames = -1, int32_t PeriodMs = kPeriodMs)
    {
        use_paced(RefusePause, AcceptFrames);
        ASSERT_EQ(digsound_open(2, kRate, 16, 2, PeriodMs), digsound_rc_done);
    }
};

TEST_F(DigsoundPacedTest, FirstPeriodAloneDoesNotStartPlaybackTheSecondDoes)
{
    open_paced();
    void* buffer = nullptr;
    int32_t frames = 0;
    ASSERT_EQ(digsound_get_buffer(buffer, frames), digsound_rc_done);
    EXPECT_EQ(frames, kPeriodFrames);   // two periods free, one lent

    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(output_frames(), 0u);
    // A device that never started reports done.
    EXPECT_EQ(digsound_status(), digsound_rc_done);

    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    EXPECT_TRUE(wait_until([&] { return position() > 0; }));
    EXPECT_LE(position(), 2 * kPeriodFrames);
    // The queue runs out on its own and everything was heard in order.
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    EXPECT_EQ(output_indices(), indices(0, 2 * kPeriodFrames));
}

// The paced device takes what sound cards commonly take: unsigned 8-bit
// samples and signed little-endian wider ones.
TEST_F(DigsoundPacedTest, OpensEverySampleWidthInItsCommonFormat)
{
    use_paced();
    for (int32_t bits : {8, 16, 24, 32}) {
        EXPECT_EQ(digsound_open(2, kRate, bits, 2, kPeriodMs), digsound_rc_done) << bits << " bits";
        digsound_close();
    }
}

TEST_F(DigsoundPacedTest, LessThanAPeriodFreeLendsNothing)
{
    open_paced();
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    ASSERT_EQ(push_indexed(kPeriodFrames / 2), digsound_rc_done);
    int marker = 0;
    void* buffer = &marker;
    int32_t frames = 12345;
    EXPECT_EQ(digsound_get_buffer(buffer, frames), digsound_rc_no_buffer);
    EXPECT_EQ(buffer, &marker);
    EXPECT_EQ(frames, 12345);
}

struct short_song {
    const char* name;
    int32_t period_ms;
    int32_t frames;
};

void PrintTo(const short_song& s, std::ostream* out)
{
    *out << s.name << ": " << s.frames << " frames in periods of " << s.period_ms << " ms";
}

class DigsoundFinishTest : public DigsoundPacedTest, public ::testing::WithParamInterface<short_song> {};

// Sound that never fills the start threshold (a short song, or the last
// partial period of any song) is played out once the caller says it has
// written everything, and done is reported only after that.
TEST_P(DigsoundFinishTest, EverythingWrittenIsPlayedBeforeDone)
{
    const short_song song = GetParam();
    use_paced();
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, song.period_ms), digsound_rc_done);
    const auto started = clock_type::now();
    push_all(song.frames);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(digsound_status(), song.frames > 0 ? digsound_rc_playing : digsound_rc_done);

    int64_t last = 0;
    int32_t status = digsound_rc_playing;
    ASSERT_TRUE(wait_until([&] {
        int64_t now = -1;
        EXPECT_EQ(digsound_get_position(now), digsound_rc_done);
        EXPECT_GE(now, last);
        EXPECT_LE(now, song.frames);
        last = now;
        return (status = digsound_status()) != digsound_rc_playing;
    }));
    EXPECT_EQ(status, digsound_rc_done);
    // Done means heard: every frame reached the device, in order, and took its time.
    EXPECT_EQ(output_indices(), indices(0, static_cast<uint32_t>(song.frames)));
    const auto duration = std::chrono::milliseconds(int64_t{song.frames} * 1000 / kRate);
    EXPECT_GE(clock_type::now() - started, duration * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Songs, DigsoundFinishTest,
                         ::testing::Values(short_song{"Sound200msInPlayerPeriods", 370, kRate / 5},
                                           short_song{"OnePeriodAndAPart", kPeriodMs, kPeriodFrames + 700},
                                           short_song{"NothingWritten", kPeriodMs, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigsoundPacedTest, ClosingDropsWhatIsStillQueued)
{
    // Ten seconds queued: the close comes long before they could play out,
    // however the test is held up between its calls.
    constexpr int32_t period_frames = 5 * kRate;
    open_paced(false, -1, 5000);
    push_all(2 * period_frames);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(digsound_close(), digsound_rc_done);
    EXPECT_LT(output_frames(), size_t{2 * period_frames});
}

// Parameters: the device refuses pause; the caller had already written its
// last frames when it paused.
class DigsoundPauseTest : public DigsoundPacedTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// With or without pause support in the device: nothing is heard while paused,
// the position stands still, and after continue the rest plays from where it
// stopped, nothing lost. Waiting for the end of a song goes on through a pause.
TEST_P(DigsoundPauseTest, PauseAndContinueLoseNothingAndKeepThePosition)
{
    const auto [refuse_pause, finished] = GetParam();
    // Periods of half a second: the pause comes before the queue has played
    // out even when the test is held up for a while between its calls.
    constexpr int32_t period_ms = 500;
    constexpr int32_t period_frames = kRate * period_ms / 1000;
    open_paced(refuse_pause, -1, period_ms);
    push_all(2 * period_frames);
    if (finished) {
        ASSERT_EQ(digsound_finish(), digsound_rc_done);
    }
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(digsound_pause(), digsound_rc_done);
    const int64_t paused_at = position();
    const size_t heard_at_pause = output_frames();
    EXPECT_GT(paused_at, 0);
    // All of it only when this thread was held up for a second before the pause.
    EXPECT_LE(paused_at, 2 * period_frames);

    // Longer than the queue would have taken to play out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * period_ms + 100));
    EXPECT_EQ(position(), paused_at);
    EXPECT_EQ(output_frames(), heard_at_pause);
    // A paused device takes no frames.
    EXPECT_EQ(digsound_push(1), digsound_rc_device_in_bad_state);
    if (finished) {
        EXPECT_EQ(digsound_status(), digsound_rc_playing);
    }

    ASSERT_EQ(digsound_continue(), digsound_rc_done);
    EXPECT_GE(position(), paused_at);
    if (!finished) {
        push_all(period_frames);
        ASSERT_EQ(digsound_finish(), digsound_rc_done);
    }
    EXPECT_EQ(wait_for_done(), digsound_rc_done);

    // Heard: 0 .. a-1 before the pause, then from the paused position on. A
    // device without pause may repeat the few frames it played between the
    // position was taken and the queue was dropped; none are skipped.
    const uint32_t total = next_index_;
    const std::vector<uint32_t> heard = output_indices();
    const size_t a = heard_at_pause;
    ASSERT_LE(a, heard.size());
    EXPECT_EQ(std::vector<uint32_t>(heard.begin(), heard.begin() + static_cast<long>(a)),
              indices(0, static_cast<uint32_t>(a)));
    EXPECT_EQ(std::vector<uint32_t>(heard.begin() + static_cast<long>(a), heard.end()),
              indices(static_cast<uint32_t>(paused_at), total - static_cast<uint32_t>(paused_at)));
    EXPECT_GE(static_cast<int64_t>(a), paused_at);
    if (!refuse_pause) {
        EXPECT_EQ(static_cast<int64_t>(a), paused_at);
    }
}

// The queue has run dry, unseen, when the pause comes: everything written
// has been heard, and continue plays none of it again.
TEST_F(DigsoundPacedTest, PauseAfterTheQueueRanDryReplaysNothing)
{
    for (const bool refusePause : {false, true}) {
        SCOPED_TRACE(refusePause ? "without pause" : "with pause");
        open_paced(refusePause);
        next_index_ = 0;
        push_all(2 * kPeriodFrames);
        // 200 ms of frames on the device's clock: dry after 300 ms, however
        // late this thread wakes.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(digsound_pause(), digsound_rc_done);
        EXPECT_EQ(position(), 2 * kPeriodFrames);
        ASSERT_EQ(digsound_continue(), digsound_rc_done);
        EXPECT_EQ(position(), 2 * kPeriodFrames);
        push_all(kPeriodFrames);
        ASSERT_EQ(digsound_finish(), digsound_rc_done);
        EXPECT_EQ(wait_for_done(), digsound_rc_done);
        EXPECT_EQ(position(), 3 * kPeriodFrames);
        EXPECT_EQ(output_indices(), indices(0, 3 * kPeriodFrames));
        digsound_close();
        std::remove(output_.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DigsoundPauseTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "WithoutPause" : "WithPause") +
                                    (std::get<1>(info.param) ? "AfterFinish" : "");
                         });

// Parameters: the device refuses pause; the stream was reset first.
class DigsoundEarlyPauseTest : public DigsoundPacedTest,
                               public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// Pause before the stream has started (with one period queued, perhaps right
// after a reset) and when pressed twice, on devices with and without pause:
// it holds, the queued frames stay, and continue carries on from there.
TEST_P(DigsoundEarlyPauseTest, PauseOfAStreamNotStartedYetHolds)
{
    const auto [refuse_pause, reset_first] = GetParam();
    open_paced(refuse_pause);
    if (reset_first) {
        push_all(2 * kPeriodFrames);
        std::this_thread::sleep_for(30ms);
        ASSERT_EQ(digsound_reset(), digsound_rc_done);
        next_index_ = 100000;
    }
    const uint32_t first = next_index_;
    push_all(kPeriodFrames);  // below the start threshold: prepared, not running
    const size_t before = output_frames();
    ASSERT_EQ(digsound_pause(), digsound_rc_done);
    EXPECT_EQ(digsound_pause(), digsound_rc_done);
    EXPECT_EQ(digsound_push(1), digsound_rc_device_in_bad_state);
    ASSERT_EQ(digsound_continue(), digsound_rc_done);
    EXPECT_EQ(digsound_continue(), digsound_rc_done);
    push_all(kPeriodFrames);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    const std::vector<uint32_t> heard = output_indices();
    ASSERT_GE(heard.size(), before);
    EXPECT_EQ(std::vector<uint32_t>(heard.begin() + static_cast<long>(before), heard.end()),
              indices(first, 2 * kPeriodFrames));
}

INSTANTIATE_TEST_SUITE_P(Devices, DigsoundEarlyPauseTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "WithoutPause" : "WithPause") +
                                    (std::get<1>(info.param) ? "AfterReset" : "");
                         });

TEST_F(DigsoundPacedTest, UnderrunIsRecoveredWhenAskingForABuffer)
{
    open_paced();
    push_all(2 * kPeriodFrames);
    // The queue runs dry: the device stops on an underrun and reports done.
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    std::this_thread::sleep_for(20ms);

    push_all(2 * kPeriodFrames);
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    EXPECT_EQ(output_indices(), indices(0, 4 * kPeriodFrames));
}

// The queue runs dry while the caller fills the period it was lent: the
// push recovers the device and writes the period instead of refusing it.
TEST_F(DigsoundPacedTest, PushAfterAnUnderrunRecoversAndWrites)
{
    open_paced();
    push_all(2 * kPeriodFrames);
    void* buffer = nullptr;
    int32_t lent = 0;
    ASSERT_TRUE(wait_until([&] { return digsound_get_buffer(buffer, lent) == digsound_rc_done; }));
    EXPECT_EQ(wait_for_done(), digsound_rc_done);  // ran dry: an underrun
    std::this_thread::sleep_for(20ms);
    fill_indexed(buffer, lent, next_index_);
    ASSERT_EQ(digsound_push(lent), digsound_rc_done);
    next_index_ += static_cast<uint32_t>(lent);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    EXPECT_EQ(output_indices(), indices(0, next_index_));
}

// The queue runs dry, unseen: no call looked at the device between the
// last read (if any) and the end of what was written, so the device's own
// pointer is stale. The position still counts every frame played, and as
// playback goes on after the underrun it never goes back.
TEST_F(DigsoundPacedTest, PositionAfterTheQueueRanDryCountsEveryFramePlayedAndNeverGoesBack)
{
    for (const bool readWhilePlaying : {false, true}) {
        SCOPED_TRACE(readWhilePlaying ? "read once while playing" : "not read while playing");
        open_paced();
        next_index_ = 0;
        push_all(2 * kPeriodFrames);   // the second period starts the device
        int64_t last = 0;
        if (readWhilePlaying) {
            std::this_thread::sleep_for(20ms);
            last = position();
            EXPECT_LE(last, 2 * kPeriodFrames);
        }
        // Both periods last 200 ms from the start on the device's clock:
        // after 300 ms, however late this thread wakes, the queue is dry.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(position(), 2 * kPeriodFrames);
        EXPECT_EQ(position(), 2 * kPeriodFrames);

        // Playback goes on: three more periods, the position read all along.
        last = 2 * kPeriodFrames;
        std::vector<int64_t> seen;
        auto look = [&] {
            const int64_t p = position();
            seen.push_back(p);
            EXPECT_GE(p, last) << "went back after " << seen.size() - 1 << " reads";
            last = std::max(last, p);
        };
        for (int period = 0; period < 3; ++period) {
            ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
            look();
        }
        ASSERT_EQ(digsound_finish(), digsound_rc_done);
        EXPECT_TRUE(wait_until([&] {
            look();
            return digsound_status() != digsound_rc_playing;
        }));
        look();
        EXPECT_EQ(last, 5 * kPeriodFrames);
        EXPECT_LE(last, static_cast<int64_t>(output_frames()));
        EXPECT_EQ(output_indices(), indices(0, 5 * kPeriodFrames));
        digsound_close();
        std::remove(output_.c_str());
    }
}

// A device whose delay reaches on to the loudspeaker (a sound server, a USB
// device) answers a delay longer than its queue: before the stream starts,
// and again when it starts over after an underrun, the delay is longer than
// what was written since. The position holds at what was already heard
// instead of going below it.
TEST_F(DigsoundPacedTest, PositionNeverGoesBackOnADeviceWhoseDelayCountsItsLatency)
{
    alsa_test::paced_options options;
    options.output = output_;
    options.latency_frames = kPeriodFrames / 2;
    alsa_test::use_paced_device(options);
    ASSERT_EQ(digsound_open(2, kRate, 16, 2, kPeriodMs), digsound_rc_done);

    // One period alone does not start the stream: the device's delay is
    // that period and the latency.
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    EXPECT_EQ(position(), 0);
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    // Both periods last 200 ms from the start on the device's clock: after
    // 300 ms, however late this thread wakes, the queue is dry.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(position(), 2 * kPeriodFrames);

    // The stream starts over with one period, not started yet.
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    EXPECT_EQ(position(), 2 * kPeriodFrames);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    EXPECT_EQ(position(), 3 * kPeriodFrames);
    digsound_close();   // the device records the frames it played on closing
    EXPECT_EQ(output_indices(), indices(0, 3 * kPeriodFrames));
}

TEST_F(DigsoundPacedTest, ShortWriteReportsLossAndCountsWhatWasWritten)
{
    open_paced(false, kPeriodFrames + 100);
    ASSERT_EQ(push_indexed(kPeriodFrames), digsound_rc_done);
    EXPECT_EQ(push_indexed(kPeriodFrames), digsound_rc_buffer_some_data_lost);
    ASSERT_EQ(digsound_finish(), digsound_rc_done);
    // Played out, the position counts the 100 frames of the short write and
    // no more: it matches what the device has consumed. (Read while playing,
    // it would race the device, which may have run dry before the read.)
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    EXPECT_EQ(position(), kPeriodFrames + 100);
    EXPECT_EQ(output_indices(), indices(0, kPeriodFrames + 100));
}

TEST_F(DigsoundPacedTest, ResetDropsTheQueueAndStartsThePositionAgain)
{
    open_paced();
    push_all(2 * kPeriodFrames);
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(digsound_reset(), digsound_rc_done);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(digsound_status(), digsound_rc_done);
    const size_t before_reset = output_frames();
    EXPECT_GT(before_reset, 0u);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(output_frames(), before_reset);

    next_index_ = 100000;
    push_all(2 * kPeriodFrames);
    EXPECT_TRUE(wait_until([&] { return position() > 0; }));
    EXPECT_EQ(wait_for_done(), digsound_rc_done);
    std::vector<uint32_t> expected = indices(0, static_cast<uint32_t>(before_reset));
    const std::vector<uint32_t> after = indices(100000, 2 * kPeriodFrames);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(output_indices(), expected);
}

} // namespace
