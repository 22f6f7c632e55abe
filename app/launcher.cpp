// quillet: hands this command line to the player of this user that already
// runs and ends, or becomes that player by running quillet-player (beside this
// program) with the same arguments.
//
// Only the channel is loaded here (no window toolkit), so a later start ends
// quickly; quillet-player looks for a running player once more before it
// listens, so two starts at the same moment still make one player.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ipc.h"

int main(int argc, char** argv)
{
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    {
        QString error;
        ChannelStartLock lock(ChannelPath(&error));
        if (ForwardCommandLine(args))
            return 0;
    }

    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string player = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
    player = player.substr(0, player.rfind('/') + 1) + "quillet-player";
    execv(player.c_str(), argv);
    std::fprintf(stderr, "quillet: cannot start %s: %s\n", player.c_str(), std::strerror(errno));
    return 127;
}
