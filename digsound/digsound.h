// Audio output: a thin layer over ALSA PCM playback (libasound).
//
// Opens the device "default" in blocking mode, lends the caller one
// period-sized buffer to fill, writes filled periods, pauses and resumes,
// drops queued sound and re-prepares after a seek, reports the play position
// and whether playback has drained. No audio thread: every call runs in the
// caller's thread. Knows nothing of the emulator or of the window.
// On a closed device every operation but open, close and the texts returns 1
// (error) with -EBADFD as the last ALSA result.
#pragma once

#include <cstdint>
#include <string>

enum digsound_retcodes : int32_t {
    digsound_rc_playing = -1,
    digsound_rc_done = 0,
    digsound_rc_error_driver = 1,
    digsound_rc_first_nodriver = 2,
    digsound_rc_already_opened = 2,
    digsound_rc_no_memory = 3,
    digsound_rc_samplerate_not_supported = 4,
    digsound_rc_bad_parameter = 5,
    digsound_rc_no_buffer = 6,
    digsound_rc_buffer_some_data_lost = 7,
    digsound_rc_device_in_bad_state = 8,
    digsound_rc_unknown_error = 9,
    digsound_rc_last_nodriver = 9,
};

// Opens "default" for playback: Channels, Rate (Hz), Bits (8/16/24/32),
// Periods periods of PeriodMs milliseconds. 0, 1, 2, 3, 4 or 5.
int32_t digsound_open(int32_t Channels, int32_t Rate, int32_t Bits, int32_t Periods, int32_t PeriodMs);
// Closes the device (queued sound is dropped) and frees the buffer. Always 0.
int32_t digsound_close();
// Lends the period buffer when at least one period is free: 0, 1 or 6 (also
// when no buffer is held). Out-arguments are set only on 0.
int32_t digsound_get_buffer(void*& Buffer, int32_t& Frames);
// Writes Frames frames of the lent buffer: 0, 1, 5, 6, 7 or 8. Playback
// starts once the whole buffer (in whole periods) is queued. 5 for a negative
// count or more than the lent period, 6 with no buffer lent, 7 when only part
// was written (the part written still counts), 8 while paused.
int32_t digsound_push(int32_t Frames);
// The caller has written its last frames: a prepared device that holds
// frames is started, and digsound_status reports done only once everything
// written has been played out. Cleared by open, reset and close. 0 or 1.
int32_t digsound_finish();
// Drops queued sound, restarts the written-frame count, prepares again: 0 or 1.
int32_t digsound_reset();
// Pause and continue: 0 or 1. On a device without pause support, pause drops
// the queue and keeps the frames not heard yet (the position stands still);
// continue writes them again and resumes playback. A stream that is not
// running (not started yet, or played out) is held the same way on any
// device. Pausing twice, or continuing what is not paused, changes nothing.
int32_t digsound_pause();
int32_t digsound_continue();
// Frames heard since the last open or reset: 0, 1 or 9. The count never
// goes back until then; once the queue has run dry it is every frame
// written (less those a pause holds).
int32_t digsound_get_position(int64_t& Frames);
// -1 playing, 0 done, 1 error. Done when the device is not running (never
// started, paused, drained). After digsound_finish: playing as long as written
// frames remain to be heard, paused or not.
int32_t digsound_status();
// The message text of a result code.
std::string digsound_error_text(int32_t Code);
// Keeps Err as the last ALSA result; true when Err >= 0.
bool digsound_check(int32_t Err);
// Whole periods the device's buffer holds (as granted, which can be more
// than asked for when the device grants shorter periods); 0 when closed.
int32_t digsound_periods();
// Frees the lent buffer.
void digsound_free_buffer();

extern int32_t digsound_last_error;
