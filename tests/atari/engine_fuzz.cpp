// libFuzzer target for the whole engine: every input becomes a music file
// that is loaded, started and played on an ST and on an STE, with seeks.
//
// An input that starts like a music file (a BRA opcode byte or "ICE!") is
// used as the file itself, so the real songs seed it and their mutations
// run. Any other input is wrapped in a valid SNDH header:
//   byte 0  bit 0-1: replay tag ("!V50", "TC200", "TA<byte 1>", none)
//           bit 2-3: subsong count - 1 (the subsong played is the last)
//           bit 4: filter off, bit 5: mono, bit 6: no loop, bit 7: MUS file
//   byte 1  timer rate of "TA"; its low 5 bits: first seek target (vertical blanks)
//   byte 2  low 5 bits: second seek target (vertical blanks)
//   byte 3  length of the init code in words
//   then    the init code, then the play code (each ends with an RTS the
//           code may or may not reach)
// With bit 7 the code bytes alone are loaded as a raw MUS file.
//
// The host must stay bounded whatever the code does: libFuzzer's time and
// memory limits catch a hang or growth, the sanitizers the rest. A seek must
// leave no sound-chip write queued.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "tests/fuzz_support.h"

namespace {

void PutWord(std::vector<uint8_t>& Out, size_t At, uint16_t V)
{
    Out[At] = static_cast<uint8_t>(V >> 8);
    Out[At + 1] = static_cast<uint8_t>(V);
}

void Append(std::vector<uint8_t>& Out, const char* Text, bool WithNul)
{
    Out.insert(Out.end(), Text, Text + std::strlen(Text) + (WithNul ? 1 : 0));
}

// A valid SNDH file around the fuzz code: three BRA.W entries, the tags,
// an RTS for exit, then init and play code.
std::vector<uint8_t> BuildSNDH(const uint8_t* In, size_t Size)
{
    const uint8_t flags = In[0];
    std::vector<uint8_t> f(12, 0);
    Append(f, "SNDH", false);
    Append(f, "TITLFuzz", true);
    char count[8];
    std::snprintf(count, sizeof count, "##%02d", ((flags >> 2) & 3) + 1);
    Append(f, count, true);
    char rate[16];
    switch (flags & 3) {
    case 0: Append(f, "!V50", true); break;
    case 1: Append(f, "TC200", true); break;
    case 2:
        std::snprintf(rate, sizeof rate, "TA%u", In[1]);
        Append(f, rate, true);
        break;
    default: break;
    }
    Append(f, "HDNS", false);
    if (f.size() & 1)
        f.push_back(0);

    const size_t exitAt = f.size();
    f.insert(f.end(), {0x4E, 0x75});
    const size_t code = 4;
    const size_t initLen = std::min(Size - code, size_t{In[3]} * 2);
    const size_t initAt = f.size();
    f.insert(f.end(), In + code, In + code + initLen);
    if (f.size() & 1)
        f.push_back(0);
    f.insert(f.end(), {0x4E, 0x75});
    const size_t playAt = f.size();
    f.insert(f.end(), In + code + initLen, In + Size);
    if (f.size() & 1)
        f.push_back(0);
    f.insert(f.end(), {0x4E, 0x75});

    const size_t entries[3] = {initAt, exitAt, playAt};
    for (size_t i = 0; i < 3; ++i) {
        PutWord(f, 4 * i, 0x6000);  // BRA.W
        PutWord(f, 4 * i + 2, static_cast<uint16_t>(entries[i] - (4 * i + 2)));
    }
    return f;
}

std::vector<Buf> Frames(1024);

// Renders Buffers output buffers; false when the machine halted.
bool Render(int Buffers)
{
    for (int i = 0; i < Buffers; ++i) {
        OutBuffer = Frames.data();
        BufferFrames = static_cast<int32_t>(Frames.size());
        if (!RenderBuffer())
            return false;
        Check(FramesFilled >= 0 && FramesFilled <= BufferFrames, "frames filled");
        if (FramesFilled == 0)
            break;
    }
    return true;
}

bool Seek(int32_t Frame)
{
    const bool ok = SeekMachine(Frame);
    if (ok)
        Check(YMQueue == nullptr, "sound-chip writes queued after a seek");
    return ok;
}

void Play(bool STE, int32_t Seek1, int32_t Seek2)
{
    InitAtariST(STE);
    if (MachineHalted)
        return;
    // A seek before the first buffer (no output buffer yet), as the render
    // tool and the position bar at start-up do.
    OutBuffer = nullptr;
    BufferFrames = 0;
    if (!Seek(Seek1) || !Render(2))
        return;
    if (!Seek(Seek2))
        return;
    Render(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In, size_t Size)
{
    if (Size < 4)
        return 0;
    const bool isFile = In[0] == 0x60 || (Size >= 4 && std::memcmp(In, "ICE!", 4) == 0);
    const uint8_t flags = isFile ? 0 : In[0];
    const char* MemPath;
    if (isFile) {
        MemPath = WriteMemFile(In, Size);
    } else if (flags & 0x80) {
        MemPath = WriteMemFile(In + 4, Size - 4);
    } else {
        const std::vector<uint8_t> f = BuildSNDH(In, Size);
        MemPath = WriteMemFile(f.data(), f.size());
    }

    InitPlayerEngine();
    FilterEnabled = (flags & 0x10) == 0;
    YMMono = (flags & 0x20) != 0;
    LoopSong = (flags & 0x40) == 0;
    try {
        if (!isFile && (flags & 0x80)) {
            LoadMUSFile(MemPath);
        } else if (!LoadSNDHFile(MemPath)) {
            return 0;
        }
    } catch (const EInOutError&) {
        return 0;
    }
    if (!isFile)
        CurrentSong = SongCount;
    const int32_t seek1 = isFile ? 5 : In[1] & 31;
    const int32_t seek2 = isFile ? 2 : In[2] & 31;
    for (bool ste : {false, true}) {
        Play(ste, seek1, seek2);
        FreeMachine();
    }
    OutBuffer = nullptr;
    BufferFrames = FramesFilled = 0;
    return 0;
}
