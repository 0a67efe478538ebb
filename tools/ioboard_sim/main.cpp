// The I/O board simulator as a program: opens a pseudo-terminal, prints its
// path, answers the station there, shows the output word when it changes and
// takes commands on standard input and on a control socket on 127.0.0.1.
//   ioboard_sim [--control-port N] [--input WORD] [--temp CH=VALUE]...
//               [--info-file FILE] [--station-ini FILE]
// --station-ini points the station setting "io/serialDevice" of that file at
// the pseudo-terminal; --info-file receives "pts=..." and "control=..." once
// the board answers. Commands: see IoBoardSim::handleCommand ("help").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QtCore/QString>

#include "ioboardsim.h"
#include "stationsettings.h"

namespace {

// Serialises whole lines on standard output, since say is reached both from the command loop and
// from the board's output observer. The flush makes each line visible at once to a program reading
// a pipe.
std::mutex gPrintMutex;

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gPrintMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void usage()
{
    std::fprintf(stderr,
                 "usage: ioboard_sim [--control-port N] [--input WORD] [--temp CH=VALUE]...\n"
                 "                   [--info-file FILE] [--station-ini FILE]\n");
}

// Builds the text for an output word. For example, 0x005 gives "out 0x005 on: 1 3", and 0 gives
// "out 0x000 on: none". Only the low ten bits are listed by number; any higher bit shows only in
// the hex part.
std::string describeOutputs(int word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(word));
    std::string line = std::string("out ") + text + " on:";
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        if (word & (1 << i)) {
            line += " " + std::to_string(i + 1);
            any = true;
        }
    }
    if (!any)
        line += " none";
    return line;
}

// Writes to FILE.tmp and renames it over FILE, so a reader watching FILE never sees half its
// content. A failed write returns false and can leave the .tmp file behind.
bool writeInfoFile(const std::string& path, const std::string& content)
{
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(content.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int controlPort = 0;
    std::string infoFile;
    std::string stationIni;
    std::vector<std::string> setup;
    // Every option takes a value. An unknown argument, or an option given as the last argument,
    // prints usage and exits with 2. The values of --input and --temp become board commands that
    // are replayed before start; for example, "--temp 2=41" becomes "temp 2 41".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--control-port" && hasValue) {
            // atoi gives 0 for text that is not a number.
            controlPort = std::atoi(argv[++i]);
        } else if (arg == "--input" && hasValue) {
            setup.push_back(std::string("in ") + argv[++i]);
        } else if (arg == "--temp" && hasValue) {
            std::string value = argv[++i];
            const auto eq = value.find('=');
            if (eq == std::string::npos) {
                usage();
                return 2;
            }
            setup.push_back("temp " + value.substr(0, eq) + " " + value.substr(eq + 1));
        } else if (arg == "--info-file" && hasValue) {
            infoFile = argv[++i];
        } else if (arg == "--station-ini" && hasValue) {
            stationIni = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (controlPort < 0 || controlPort > 65535) {
        usage();
        return 2;
    }

    // Signals are taken through a descriptor; the board's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    IoBoardSim board;
    // Every setup command must answer with text starting with "ok". Otherwise its answer goes to
    // standard error and the program exits with 2 before the board starts.
    for (const std::string& command : setup) {
        const std::string answer = board.handleCommand(command);
        if (answer.rfind("ok", 0) != 0) {
            std::fprintf(stderr, "%s\n", answer.c_str());
            return 2;
        }
    }
    // The observer may report the same word again; only changes are printed. -1 lies outside every
    // ten-bit word, so the first report is always shown.
    int lastShown = -1;
    board.setOutputObserver([&lastShown](int word, IoBoardSim::Clock::time_point) {
        if (word == lastShown)
            return;
        lastShown = word;
        say(describeOutputs(word));
    });
    std::string error;
    if (!board.start(controlPort, &error)) {
        std::fprintf(stderr, "ioboard_sim: %s\n", error.c_str());
        return 1;
    }
    // The pseudo-terminal path exists only after start, so the station file is written here.
    if (!stationIni.empty()) {
        StationSettings settings(QString::fromStdString(stationIni));
        if (!settings.setValue(QLatin1String(StationSettings::kSerialDevice),
                               QString::fromStdString(board.ptsPath()))) {
            std::fprintf(stderr, "ioboard_sim: cannot write %s\n", stationIni.c_str());
            return 1;
        }
    }
    const std::string control = "127.0.0.1:" + std::to_string(board.controlPort());
    say("pts " + board.ptsPath());
    say("control " + control);
    // The info file is written last, after both lines are printed, so its presence means the board
    // is already answering.
    if (!infoFile.empty() &&
        !writeInfoFile(infoFile, "pts=" + board.ptsPath() + "\ncontrol=" + control + "\n")) {
        std::fprintf(stderr, "ioboard_sim: cannot write %s\n", infoFile.c_str());
        return 1;
    }

    bool stdinOpen = true;
    std::string pending;
    for (;;) {
        // Once standard input has closed, its entry is set to -1, which poll ignores; after that
        // only a signal wakes the loop.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        // A failed poll, for example one interrupted, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Any event on the signal descriptor ends the loop; the signal itself is not read.
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char chunk[256];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n <= 0) {
                stdinOpen = false;  // run on until a signal
                continue;
            }
            // Input is cut into lines here because a chunk may end mid-line; the unfinished tail
            // waits in pending for the next read.
            pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                // "quit" returns from main at once, without reaching the board.stop() call below.
                if (line == "quit")
                    return 0;
                if (!line.empty())
                    say(board.handleCommand(line));
            }
        }
    }
    board.stop();
    return 0;
}
