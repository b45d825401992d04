// Stub of the viewer "Notepad.exe" for process tests on Windows, where the
// viewer must be a real program: appends one line "directory|arguments|own
// path" to the file named by QV_VIEWER_LOG, then ends at once.
#include <fstream>
#include <string>

#include "common/platform.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    std::ofstream log(qv::test::fsPath(qv::test::getEnvironment("QV_VIEWER_LOG").value_or("viewer-calls")),
                      std::ios::binary | std::ios::app);
    log << qv::platform::currentDirectory().value_or("?") << '|' << arguments << '|' << qv::test::ownPath() << '\n';
    return 0;
}
