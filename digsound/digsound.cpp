#include "digsound/digsound.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int32_t digsound_last_error = 0;

namespace {

// Texts of the codes with a fixed text, from digsound_rc_first_nodriver on.
const char* const digsound_messages[] = {
    "Device already opened",
    "Can't allocate memory (GetMem)",
    "Specified SampleRate is not supported by device",
    "Invalid parameter",
    "No buffer",
    "Some buffer data was not sent to device",
    "Device is not prepared and not running",
    "Unhandled error",
};

snd_pcm_t* digsound_pcm = nullptr;
void* digsound_buffer = nullptr;
snd_pcm_uframes_t digsound_buffer_size = 0;
snd_pcm_uframes_t digsound_period_size = 0;
int64_t digsound_written = 0;
int64_t digsound_heard = 0;   // the highest position reported since the last open or reset

size_t frame_bytes = 0;        // bytes of one interleaved frame
bool finishing = false;        // the caller has written its last frames

// Devices without hardware pause: pausing drops the queue and keeps the
// frames that were not heard yet; continuing writes them again. The last
// buffer-full of written frames is kept for that in a ring.
bool can_pause = true;
uint8_t* history = nullptr;    // ring of digsound_buffer_size frames
snd_pcm_uframes_t history_next = 0;   // frame index of the next write
snd_pcm_uframes_t history_count = 0;  // frames held (up to the buffer size)
bool held_pause = false;       // paused by dropping the queue
bool held_was_running = false; // the device played when it was paused
int64_t held_frames = 0;       // frames dropped at the pause, written again on continue

void free_history()
{
    std::free(history);
    history = nullptr;
    history_next = 0;
    history_count = 0;
    held_pause = false;
    held_was_running = false;
    held_frames = 0;
}

void remember_written(const uint8_t* Frames, snd_pcm_uframes_t Count)
{
    if (!history || digsound_buffer_size == 0)
        return;
    if (Count > digsound_buffer_size) {
        Frames += (Count - digsound_buffer_size) * frame_bytes;
        Count = digsound_buffer_size;
    }
    while (Count > 0) {
        snd_pcm_uframes_t run = digsound_buffer_size - history_next;
        if (run > Count)
            run = Count;
        std::memcpy(history + history_next * frame_bytes, Frames, run * frame_bytes);
        Frames += run * frame_bytes;
        Count -= run;
        history_next = (history_next + run) % digsound_buffer_size;
        history_count += run;
    }
    if (history_count > digsound_buffer_size)
        history_count = digsound_buffer_size;
}

// Writes Count frames (blocking); an underrun or suspend is handed once to
// snd_pcm_recover and the write tried again. Frames written, or the ALSA error.
snd_pcm_sframes_t write_frames(const void* Frames, snd_pcm_uframes_t Count)
{
    snd_pcm_sframes_t n = snd_pcm_writei(digsound_pcm, Frames, Count);
    if (n < 0) {
        n = snd_pcm_recover(digsound_pcm, static_cast<int>(n), 0);
        if (n == 0)
            n = snd_pcm_writei(digsound_pcm, Frames, Count);
    }
    return n;
}

// Writes the last Count frames of the ring again (blocking). False on an
// ALSA failure, kept in digsound_last_error.
bool rewrite_history(snd_pcm_uframes_t Count)
{
    snd_pcm_uframes_t from = (history_next + digsound_buffer_size - Count) % digsound_buffer_size;
    while (Count > 0) {
        snd_pcm_uframes_t run = digsound_buffer_size - from;
        if (run > Count)
            run = Count;
        const snd_pcm_sframes_t n = write_frames(history + from * frame_bytes, run);
        if (n <= 0) {
            digsound_last_error = n < 0 ? static_cast<int32_t>(n) : -EIO;
            return false;
        }
        from = (from + static_cast<snd_pcm_uframes_t>(n)) % digsound_buffer_size;
        Count -= static_cast<snd_pcm_uframes_t>(n);
    }
    return true;
}

// Frames written into the device and not yet played (a prepared device
// holds them until it starts).
bool device_holds_frames()
{
    snd_pcm_sframes_t avail = snd_pcm_avail_update(digsound_pcm);
    return avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < digsound_buffer_size;
}

// Starts a prepared device that holds frames (it would otherwise wait for
// its start threshold). False on an ALSA failure.
bool start_queued_frames()
{
    if (snd_pcm_state(digsound_pcm) != SND_PCM_STATE_PREPARED || !device_holds_frames())
        return true;
    return digsound_check(snd_pcm_start(digsound_pcm));
}

bool device_closed()
{
    if (digsound_pcm)
        return false;
    digsound_last_error = -EBADFD;
    return true;
}

bool valid_open_arguments(int32_t Channels, int32_t Rate, int32_t Bits, int32_t Periods, int32_t PeriodMs)
{
    if (Channels <= 0 || Rate <= 0 || Periods <= 0 || PeriodMs <= 0)
        return false;
    if (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32)
        return false;
    // The buffer time in microseconds must fit the unsigned 32-bit value ALSA takes.
    return static_cast<uint64_t>(Periods) * static_cast<uint64_t>(PeriodMs) * 1000u <= UINT32_MAX;
}

void close_device()
{
    snd_pcm_close(digsound_pcm);
    digsound_pcm = nullptr;
}

} // namespace

bool digsound_check(int32_t Err)
{
    digsound_last_error = Err;
    return Err >= 0;
}

std::string digsound_error_text(int32_t Code)
{
    if (Code <= 0)
        return "No error";
    if (Code == digsound_rc_error_driver)
        return snd_strerror(digsound_last_error);
    if (Code <= digsound_rc_last_nodriver)
        return digsound_messages[Code - digsound_rc_first_nodriver];
    return "Unknown error";
}

void digsound_free_buffer()
{
    if (digsound_buffer) {
        std::free(digsound_buffer);
        digsound_buffer = nullptr;
        digsound_period_size = 0;
    }
}

int32_t digsound_open(int32_t Channels, int32_t Rate, int32_t Bits, int32_t Periods, int32_t PeriodMs)
{
    digsound_free_buffer();
    if (digsound_pcm)
        return digsound_rc_already_opened;
    if (!valid_open_arguments(Channels, Rate, Bits, Periods, PeriodMs))
        return digsound_rc_bad_parameter;

    if (!digsound_check(snd_pcm_open(&digsound_pcm, "default", SND_PCM_STREAM_PLAYBACK, 0))) {
        digsound_pcm = nullptr;
        return digsound_rc_error_driver;
    }
    snd_pcm_hw_params_t* hw = static_cast<snd_pcm_hw_params_t*>(std::malloc(snd_pcm_hw_params_sizeof()));
    if (!hw) {
        close_device();
        return digsound_rc_no_memory;
    }
    std::memset(hw, 0, snd_pcm_hw_params_sizeof());

    int32_t result = digsound_rc_done;
    digsound_last_error = 0;
    const snd_pcm_format_t format = snd_pcm_build_linear_format(Bits, Bits, Bits == 8 ? 1 : 0, 0);
    [&] {
        if (!digsound_check(snd_pcm_hw_params_any(digsound_pcm, hw))) return;
        if (!digsound_check(snd_pcm_hw_params_set_rate_resample(digsound_pcm, hw, 0))) return;
        if (!digsound_check(snd_pcm_hw_params_set_access(digsound_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED))) return;
        if (!digsound_check(snd_pcm_hw_params_set_format(digsound_pcm, hw, format))) return;
        if (!digsound_check(snd_pcm_hw_params_set_channels(digsound_pcm, hw, static_cast<unsigned>(Channels)))) return;
        unsigned rate = static_cast<unsigned>(Rate);
        if (!digsound_check(snd_pcm_hw_params_set_rate_near(digsound_pcm, hw, &rate, nullptr))) return;
        if (rate != static_cast<unsigned>(Rate)) {
            result = digsound_rc_samplerate_not_supported;
            return;
        }
        unsigned buffer_time = static_cast<unsigned>(Periods) * static_cast<unsigned>(PeriodMs) * 1000u;
        if (!digsound_check(snd_pcm_hw_params_set_buffer_time_near(digsound_pcm, hw, &buffer_time, nullptr))) return;
        if (!digsound_check(snd_pcm_hw_params_get_buffer_size(hw, &digsound_buffer_size))) return;
        unsigned period_time = buffer_time / static_cast<unsigned>(Periods);
        if (!digsound_check(snd_pcm_hw_params_set_period_time_near(digsound_pcm, hw, &period_time, nullptr))) return;
        if (!digsound_check(snd_pcm_hw_params_get_period_size(hw, &digsound_period_size, nullptr))) return;
        if (!digsound_check(snd_pcm_hw_params(digsound_pcm, hw))) return;
        // The sizes the device was finally set up with.
        if (!digsound_check(snd_pcm_hw_params_get_buffer_size(hw, &digsound_buffer_size))) return;
        if (!digsound_check(snd_pcm_hw_params_get_period_size(hw, &digsound_period_size, nullptr))) return;
        can_pause = snd_pcm_hw_params_can_pause(hw) != 0;

        snd_pcm_sw_params_t* sw = static_cast<snd_pcm_sw_params_t*>(std::malloc(snd_pcm_sw_params_sizeof()));
        if (!sw) {
            result = digsound_rc_no_memory;
            return;
        }
        std::memset(sw, 0, snd_pcm_sw_params_sizeof());
        [&] {
            if (!digsound_check(snd_pcm_sw_params_current(digsound_pcm, sw))) return;
            const snd_pcm_uframes_t threshold = (digsound_buffer_size / digsound_period_size) * digsound_period_size;
            if (!digsound_check(snd_pcm_sw_params_set_start_threshold(digsound_pcm, sw, threshold))) return;
            if (!digsound_check(snd_pcm_sw_params_set_avail_min(digsound_pcm, sw, digsound_period_size))) return;
            digsound_check(snd_pcm_sw_params(digsound_pcm, sw));
        }();
        std::free(sw);
    }();
    if (digsound_last_error < 0)
        result = digsound_rc_error_driver;
    if (result == digsound_rc_done && digsound_period_size == 0) {
        digsound_last_error = -EINVAL;
        result = digsound_rc_error_driver;
    }
    std::free(hw);
    if (result != digsound_rc_done) {
        close_device();
        digsound_period_size = 0;
        return result;
    }

    frame_bytes = static_cast<size_t>(Channels) * static_cast<size_t>(Bits / 8);
    digsound_buffer = std::malloc(digsound_period_size * frame_bytes);
    if (digsound_buffer && !can_pause) {
        history = static_cast<uint8_t*>(std::malloc(digsound_buffer_size * frame_bytes));
        if (!history)
            digsound_free_buffer();
    }
    if (!digsound_buffer) {
        close_device();
        digsound_period_size = 0;
        return digsound_rc_no_memory;
    }
    digsound_written = 0;
    digsound_heard = 0;
    finishing = false;
    return digsound_rc_done;
}

int32_t digsound_close()
{
    if (digsound_pcm)
        close_device();
    digsound_free_buffer();
    free_history();
    finishing = false;
    return digsound_rc_done;
}

int32_t digsound_get_buffer(void*& Buffer, int32_t& Frames)
{
    if (device_closed())
        return digsound_rc_error_driver;
    if (!digsound_buffer)
        return digsound_rc_no_buffer;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(digsound_pcm);
    if (avail < 0) {
        avail = snd_pcm_recover(digsound_pcm, static_cast<int>(avail), 0);
        if (avail == 0)
            avail = snd_pcm_avail_update(digsound_pcm);
    }
    if (avail >= 0 && held_pause)
        avail = avail > held_frames ? avail - held_frames : 0;   // room left once the held frames are back
    if (avail >= static_cast<snd_pcm_sframes_t>(digsound_period_size)) {
        Buffer = digsound_buffer;
        Frames = static_cast<int32_t>(digsound_period_size);
        return digsound_rc_done;
    }
    if (avail >= 0)
        return digsound_rc_no_buffer;
    digsound_last_error = static_cast<int32_t>(avail);
    return digsound_rc_error_driver;
}

int32_t digsound_push(int32_t Frames)
{
    if (device_closed())
        return digsound_rc_error_driver;
    if (!digsound_buffer)
        return digsound_rc_no_buffer;
    if (Frames < 0 || static_cast<snd_pcm_uframes_t>(Frames) > digsound_period_size)
        return digsound_rc_bad_parameter;
    if (held_pause)   // as a paused device: nothing may be written until continue
        return digsound_rc_device_in_bad_state;

    if (snd_pcm_state(digsound_pcm) == SND_PCM_STATE_SETUP &&
        !digsound_check(snd_pcm_prepare(digsound_pcm)))
        return digsound_rc_error_driver;
    // An underrun or a suspend since the period was lent is recovered by the
    // write itself.
    const snd_pcm_state_t state = snd_pcm_state(digsound_pcm);
    if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_XRUN &&
        state != SND_PCM_STATE_SUSPENDED)
        return digsound_rc_device_in_bad_state;

    const snd_pcm_sframes_t n = write_frames(digsound_buffer, static_cast<snd_pcm_uframes_t>(Frames));
    if (n < 0) {
        digsound_last_error = static_cast<int32_t>(n);
        return digsound_rc_error_driver;
    }
    remember_written(static_cast<const uint8_t*>(digsound_buffer), static_cast<snd_pcm_uframes_t>(n));
    digsound_written += n;
    if (n > 0 && n < Frames)
        return digsound_rc_buffer_some_data_lost;
    return digsound_rc_done;
}

int32_t digsound_periods()
{
    if (!digsound_pcm || digsound_period_size == 0)
        return 0;
    const snd_pcm_uframes_t n = digsound_buffer_size / digsound_period_size;
    return n > 1024 ? 1024 : static_cast<int32_t>(n);
}

int32_t digsound_finish()
{
    if (device_closed())
        return digsound_rc_error_driver;
    finishing = true;
    if (!held_pause && !start_queued_frames())
        return digsound_rc_error_driver;
    return digsound_rc_done;
}

int32_t digsound_reset()
{
    if (device_closed())
        return digsound_rc_error_driver;
    finishing = false;
    held_pause = false;
    held_was_running = false;
    held_frames = 0;
    history_count = 0;
    if (!digsound_check(snd_pcm_drop(digsound_pcm)))
        return digsound_rc_error_driver;
    digsound_written = 0;
    digsound_heard = 0;
    if (!digsound_check(snd_pcm_prepare(digsound_pcm)))
        return digsound_rc_error_driver;
    return digsound_rc_done;
}

int32_t digsound_pause()
{
    if (device_closed())
        return digsound_rc_error_driver;
    if (held_pause)
        return digsound_rc_done;
    // The state as of now: a queue that ran dry since the device was last
    // asked is an underrun, not a stream still running whose unheard frames
    // would be kept (and played a second time on continue).
    snd_pcm_avail_update(digsound_pcm);
    const snd_pcm_state_t state = snd_pcm_state(digsound_pcm);
    if (state == SND_PCM_STATE_PAUSED)
        return digsound_rc_done;
    // The device's own pause works on a running stream only; one that has
    // not started yet (or has played out) is held like a device without it.
    if (can_pause && state == SND_PCM_STATE_RUNNING)
        return digsound_check(snd_pcm_pause(digsound_pcm, 1)) ? digsound_rc_done : digsound_rc_error_driver;

    // Drop the queue and keep what was not heard yet.
    snd_pcm_sframes_t delay = 0;
    const bool running = state == SND_PCM_STATE_RUNNING;
    if (running) {
        if (!digsound_check(snd_pcm_delay(digsound_pcm, &delay)))
            return digsound_rc_error_driver;
        if (delay < 0)
            delay = 0;
        if (static_cast<snd_pcm_uframes_t>(delay) > history_count)
            delay = static_cast<snd_pcm_sframes_t>(history_count);
        if (!digsound_check(snd_pcm_drop(digsound_pcm)) || !digsound_check(snd_pcm_prepare(digsound_pcm)))
            return digsound_rc_error_driver;
        // The dropped frames leave the ring; continue writes them again.
        history_next = (history_next + digsound_buffer_size - static_cast<snd_pcm_uframes_t>(delay)) % digsound_buffer_size;
        history_count -= static_cast<snd_pcm_uframes_t>(delay);
    }
    held_pause = true;
    held_was_running = running;
    held_frames = delay;
    return digsound_rc_done;
}

int32_t digsound_continue()
{
    if (device_closed())
        return digsound_rc_error_driver;
    if (!held_pause) {
        if (snd_pcm_state(digsound_pcm) != SND_PCM_STATE_PAUSED)
            return digsound_rc_done;  // nothing paused
        return digsound_check(snd_pcm_pause(digsound_pcm, 0)) ? digsound_rc_done : digsound_rc_error_driver;
    }

    const snd_pcm_uframes_t count = static_cast<snd_pcm_uframes_t>(held_frames);
    const bool was_running = held_was_running;
    held_pause = false;
    held_was_running = false;
    held_frames = 0;
    if (count > 0) {
        // Back into the ring as they are written again.
        history_next = (history_next + count) % digsound_buffer_size;
        history_count += count;
        if (!rewrite_history(count))
            return digsound_rc_error_driver;
    }
    if ((was_running || finishing) && !start_queued_frames())
        return digsound_rc_error_driver;
    return digsound_rc_done;
}

int32_t digsound_get_position(int64_t& Frames)
{
    if (device_closed())
        return digsound_rc_error_driver;
    snd_pcm_sframes_t delay = 0;
    const int err = snd_pcm_delay(digsound_pcm, &delay);
    int64_t heard = 0;
    if (err == -EPIPE || (err >= 0 && snd_pcm_state(digsound_pcm) == SND_PCM_STATE_XRUN)) {
        // The queue ran dry: everything written has been played. A device
        // may still answer with the delay of its last pointer update, which
        // can lie a whole buffer back.
        heard = digsound_written - held_frames;
    } else {
        if (!digsound_check(err))
            return digsound_rc_error_driver;
        if (delay < 0)
            return digsound_rc_unknown_error;
        heard = digsound_written - held_frames - delay;
    }
    // What has been heard stays heard, whatever a later answer says: a
    // device whose delay reaches on to the loudspeaker (a sound server, a USB
    // device) answers more than its queue before the stream starts, and again
    // when it starts over after an underrun.
    if (heard < digsound_heard)
        heard = digsound_heard;
    digsound_heard = heard;
    Frames = heard;
    return digsound_rc_done;
}

int32_t digsound_status()
{
    if (device_closed())
        return digsound_rc_error_driver;
    const snd_pcm_state_t state = snd_pcm_state(digsound_pcm);
    if (finishing) {
        // Done only once everything written has been played out.
        if (held_pause)
            return held_frames > 0 || device_holds_frames() ? digsound_rc_playing : digsound_rc_done;
        if (state == SND_PCM_STATE_PREPARED && device_holds_frames()) {
            if (!digsound_check(snd_pcm_start(digsound_pcm)))
                return digsound_rc_error_driver;
            return digsound_rc_playing;
        }
        if (state == SND_PCM_STATE_PAUSED)
            return digsound_rc_playing;
    }
    if (state != SND_PCM_STATE_RUNNING)
        return digsound_rc_done;
    snd_pcm_sframes_t delay = 0;
    const int err = snd_pcm_delay(digsound_pcm, &delay);
    if (err == -EPIPE)   // the queue ran out since the state was read
        return digsound_rc_done;
    if (!digsound_check(err))
        return digsound_rc_error_driver;
    return delay > 0 ? digsound_rc_playing : digsound_rc_done;
}
