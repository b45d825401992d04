// A tiny program on the run frame, for process tests. After the start-up it
// writes Probe.txt (the model directory as configured and the working
// directory) in the model directory, then, as asked by its arguments:
//   read NAME   opens NAME through the file opener (140-character field);
//   write NAME N writes N bytes (lines of x) to NAME as an output file;
//   nomemory    fails as an allocation does when memory runs out;
//   fault       divides by zero (floating-point trap).
// It ends with the stop.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "common/runframe.h"

int main(int argc, char** argv) {
    return qv::runProgram("frame_probe", [&]() {
        std::string directory = qv::startUp();
        qv::OutputFile probe("Probe.txt", qv::kStageFieldLength, qv::OpenStatus::Unknown);
        const qv::Template line("(A)");
        probe.write(line.write({directory}));
        probe.write(line.write({qv::platform::currentDirectory().value_or("?")}));
        probe.close();
        for (int i = 1; i < argc; ++i) {
            std::string_view word = argv[i];
            if (word == "read" && i + 1 < argc) {
                qv::openForReading(argv[++i], qv::kMainFieldLength);
            } else if (word == "write" && i + 2 < argc) {
                qv::OutputFile out(argv[i + 1], qv::kStageFieldLength, qv::OpenStatus::Unknown);
                std::size_t left = std::strtoul(argv[i + 2], nullptr, 10);
                i += 2;
                const std::string line = std::string(78, 'x') + "\r\n";
                for (; left >= line.size(); left -= line.size()) out.write(line);
                out.write(std::string(left, 'x'));
                out.close();
            } else if (word == "nomemory") {
                throw std::bad_alloc();
            } else if (word == "fault") {
                volatile float zero = 0.0f;
                volatile float one = 1.0f;
                volatile float quotient = one / zero;
                (void)quotient;
            }
        }
        return qv::RunEnd::success();
    });
}
