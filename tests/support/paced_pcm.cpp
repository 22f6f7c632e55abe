// A playback device for tests, loaded by libasound as an external PCM plugin.
//
// It consumes the frames written to it at the configured rate, paced by
// CLOCK_MONOTONIC from the moment the stream starts, and appends every frame
// it consumes to a file. The queue running dry while running is an underrun
// (the stream goes to XRUN, as a sound card's does). Dropping the stream
// records what was consumed up to that moment and discards the rest.
//
// With a latency, the delay it reports counts that many frames beyond its
// queue, as the delay of a sound server or a USB device reaches on to the
// loudspeaker: before the stream starts (or starts over after an underrun)
// the delay is longer than what has just been written.
//
// Configuration (in an .asoundrc; see alsa_test_env.h):
//   pcm_type.paced { lib "/path/to/this/module.so" }
//   pcm.!default {
//     type paced
//     file "/path/out.raw"    # consumed frames are appended here (required)
//     refuse_pause true       # no pause support (optional, default false)
//     rate 48000              # the only rate accepted (optional, default any)
//     accept_frames 3000      # writes fail with EIO after this many frames (optional)
//     max_period_bytes 4096   # the longest period granted (optional, default 4 MiB)
//     latency_frames 2205     # counted in the delay beyond the queue (optional, default 0)
//   }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

struct paced_device {
    snd_pcm_ioplug_t io{};
    snd_pcm_ioplug_callback_t callbacks{};
    int out_fd = -1;
    int timer_fd = -1;
    long accept_frames = -1;   // frames still accepted; -1 unlimited
    long latency_frames = 0;   // reported in the delay beyond the queue
    size_t frame_bytes = 0;
    std::vector<uint8_t> queue;   // written, not yet consumed
    size_t queue_head = 0;        // bytes of queue already consumed
    uint64_t consumed = 0;        // frames consumed since prepare (the hardware pointer)
    bool running = false;
    bool paused = false;
    uint64_t anchor_frames = 0;   // consumed at anchor_ns
    int64_t anchor_ns = 0;
};

int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

paced_device* device_of(snd_pcm_ioplug_t* io)
{
    return static_cast<paced_device*>(io->private_data);
}

uint64_t queued_frames(const paced_device& d)
{
    return d.frame_bytes ? (d.queue.size() - d.queue_head) / d.frame_bytes : 0;
}

void record(paced_device& d, uint64_t frames)
{
    const size_t bytes = frames * d.frame_bytes;
    const uint8_t* p = d.queue.data() + d.queue_head;
    size_t left = bytes;
    while (left > 0) {
        const ssize_t n = write(d.out_fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    d.queue_head += bytes;
    d.consumed += frames;
    if (d.queue_head == d.queue.size()) {
        d.queue.clear();
        d.queue_head = 0;
    } else if (d.queue_head >= d.queue.size() / 2) {
        // A device that never runs dry would otherwise keep every frame it
        // ever took (10 MB a minute) and copy them all as the queue grows.
        d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(d.queue_head));
        d.queue_head = 0;
    }
}

// The frames the clock says have been played since the last consumption.
uint64_t due_frames(const paced_device& d)
{
    if (!d.running || d.paused)
        return 0;
    const int64_t elapsed = now_ns() - d.anchor_ns;
    const uint64_t due_total = d.anchor_frames + static_cast<uint64_t>(
        static_cast<__int128>(elapsed) * d.io.rate / 1000000000);
    return due_total > d.consumed ? due_total - d.consumed : 0;
}

// Consumes what the clock says has been played; false when the queue ran dry.
bool advance(paced_device& d)
{
    if (!d.running || d.paused)
        return true;
    const uint64_t due = due_frames(d);
    const uint64_t queued = queued_frames(d);
    if (due >= queued) {
        record(d, queued);
        d.running = false;
        return false;
    }
    record(d, due);
    return true;
}

void discard_queue(paced_device& d)
{
    d.queue.clear();
    d.queue_head = 0;
}

int paced_start(snd_pcm_ioplug_t* io)
{
    paced_device& d = *device_of(io);
    d.running = true;
    d.paused = false;
    d.anchor_frames = d.consumed;
    d.anchor_ns = now_ns();
    return 0;
}

int paced_stop(snd_pcm_ioplug_t* io)
{
    paced_device& d = *device_of(io);
    advance(d);
    d.running = false;
    d.paused = false;
    discard_queue(d);
    return 0;
}

snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io)
{
    paced_device& d = *device_of(io);
    if (!advance(d))
        return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(d.consumed % io->buffer_size);
}

// The frames queued and not yet played by the clock, and the latency. Only
// looks: the queue runs dry (an underrun) at the next pointer update, which
// also finds it.
int paced_delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delayp)
{
    const paced_device& d = *device_of(io);
    const uint64_t queued = queued_frames(d), due = due_frames(d);
    if (d.running && !d.paused && due >= queued)
        return -EPIPE;
    *delayp = static_cast<snd_pcm_sframes_t>(queued - due) + d.latency_frames;
    return 0;
}

snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                 snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    paced_device& d = *device_of(io);
    if (d.accept_frames == 0)
        return -EIO;
    if (d.accept_frames > 0 && size > static_cast<snd_pcm_uframes_t>(d.accept_frames))
        size = static_cast<snd_pcm_uframes_t>(d.accept_frames);
    if (d.accept_frames > 0)
        d.accept_frames -= static_cast<long>(size);
    const uint8_t* from = static_cast<const uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
    d.queue.insert(d.queue.end(), from, from + size * d.frame_bytes);
    return static_cast<snd_pcm_sframes_t>(size);
}

int paced_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
{
    paced_device& d = *device_of(io);
    d.frame_bytes = static_cast<size_t>(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
    return 0;
}

int paced_prepare(snd_pcm_ioplug_t* io)
{
    paced_device& d = *device_of(io);
    d.running = false;
    d.paused = false;
    d.consumed = 0;
    discard_queue(d);
    return 0;
}

int paced_pause(snd_pcm_ioplug_t* io, int enable)
{
    paced_device& d = *device_of(io);
    if (enable) {
        advance(d);
        d.paused = true;
    } else {
        d.paused = false;
        d.anchor_frames = d.consumed;
        d.anchor_ns = now_ns();
    }
    return 0;
}

int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents)
{
    paced_device& d = *device_of(io);
    uint64_t ticks = 0;
    while (read(d.timer_fd, &ticks, sizeof ticks) > 0) {
    }
    *revents = POLLOUT;   // the writer looks at the free space again
    return 0;
}

int paced_close(snd_pcm_ioplug_t* io)
{
    paced_device* d = device_of(io);
    advance(*d);
    if (d->out_fd >= 0)
        close(d->out_fd);
    if (d->timer_fd >= 0)
        close(d->timer_fd);
    delete d;
    return 0;
}

int set_constraints(snd_pcm_ioplug_t* io, long only_rate, long max_period_bytes)
{
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
                                           SND_PCM_FORMAT_S32_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 4, formats);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, only_rate > 0 ? only_rate : 4000,
                                              only_rate > 0 ? only_rate : 192000);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                              static_cast<unsigned int>(max_period_bytes));
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 16 * 1024 * 1024);
    return err;
}

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(paced)
{
    (void)root;
    std::string file;
    bool refuse_pause = false;
    long only_rate = 0;
    long accept_frames = -1;
    long max_period_bytes = 4 * 1024 * 1024;
    long latency_frames = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        if (key == "file") {
            const char* s = nullptr;
            if (snd_config_get_string(n, &s) < 0)
                return -EINVAL;
            file = s;
        } else if (key == "refuse_pause") {
            const int b = snd_config_get_bool(n);
            if (b < 0)
                return -EINVAL;
            refuse_pause = b != 0;
        } else if (key == "rate") {
            if (snd_config_get_integer(n, &only_rate) < 0)
                return -EINVAL;
        } else if (key == "accept_frames") {
            if (snd_config_get_integer(n, &accept_frames) < 0)
                return -EINVAL;
        } else if (key == "latency_frames") {
            if (snd_config_get_integer(n, &latency_frames) < 0 || latency_frames < 0)
                return -EINVAL;
        } else if (key == "max_period_bytes") {
            if (snd_config_get_integer(n, &max_period_bytes) < 0 || max_period_bytes < 64 ||
                max_period_bytes > 4 * 1024 * 1024)
                return -EINVAL;
        } else {
            SNDERR("paced: unknown field %s", id);
            return -EINVAL;
        }
    }
    if (file.empty() || stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    auto* d = new paced_device;
    d->accept_frames = accept_frames;
    d->latency_frames = latency_frames;
    d->out_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    d->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->out_fd < 0 || d->timer_fd < 0) {
        const int err = -errno;
        if (d->out_fd >= 0)
            close(d->out_fd);
        if (d->timer_fd >= 0)
            close(d->timer_fd);
        delete d;
        return err;
    }
    itimerspec tick{};
    tick.it_interval.tv_nsec = 2000000;   // the writer re-checks the free space every 2 ms
    tick.it_value.tv_nsec = 2000000;
    timerfd_settime(d->timer_fd, 0, &tick, nullptr);

    d->callbacks.start = paced_start;
    d->callbacks.stop = paced_stop;
    d->callbacks.pointer = paced_pointer;
    d->callbacks.transfer = paced_transfer;
    d->callbacks.close = paced_close;
    d->callbacks.hw_params = paced_hw_params;
    d->callbacks.prepare = paced_prepare;
    d->callbacks.poll_revents = paced_poll_revents;
    if (!refuse_pause)
        d->callbacks.pause = paced_pause;
    // Without a latency the delay is libasound's own count of the queue.
    if (latency_frames > 0)
        d->callbacks.delay = paced_delay;

    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "Paced test playback";
    d->io.callback = &d->callbacks;
    d->io.private_data = d;
    d->io.poll_fd = d->timer_fd;
    d->io.poll_events = POLLIN;
    d->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;

    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        close(d->out_fd);
        close(d->timer_fd);
        delete d;
        return err;
    }
    err = set_constraints(&d->io, only_rate, max_period_bytes);
    if (err < 0) {
        snd_pcm_ioplug_delete(&d->io);   // calls paced_close
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(paced);

} // extern "C"
