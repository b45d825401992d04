#include "tests/support/program_runner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qv::test {

namespace {

std::string makeTempDirectory(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(name.data()).string();
}

void writeWhole(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramRunner::ProgramRunner() {
    root_ = makeTempDirectory("qv-drive-");
    scratch_ = makeTempDirectory("qv-scratch-");
    fs::create_directories(fs::path(root_) / "Quenvaldrix" / "Config");
    fs::create_directories(fs::path(scratch_) / "bin");
    // The stub viewer records where it ran and with what, then ends at once.
    fs::path viewer = fs::path(scratch_) / "bin" / "Notepad.exe";
    writeWhole(viewer, "#!/bin/sh\nprintf '%s|%s\\n' \"$(pwd -P)\" \"$*\" >> '" + scratch_ + "/viewer-calls'\n");
    fs::permissions(viewer, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

ProgramRunner::~ProgramRunner() {
    std::error_code ec;
    // Read-only entries made by a test must not stop the removal.
    for (const std::string& dir : {root_, scratch_}) {
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        ec.clear();
        fs::remove_all(dir, ec);
    }
}

std::string ProgramRunner::path(std::string_view relative) const {
    if (relative.empty()) return root_;
    return (fs::path(root_) / std::string(relative)).string();
}

void ProgramRunner::writeMolecules(std::string_view content) {
    writeFile("Quenvaldrix/Config/Molecules.ini", content);
}

void ProgramRunner::writeToCalculate(std::string_view content) {
    writeFile("Quenvaldrix/Config/ToCalculate.ini", content);
}

void ProgramRunner::removeConfiguration(std::string_view fileName) {
    fs::remove(fs::path(root_) / "Quenvaldrix" / "Config" / std::string(fileName));
}

void ProgramRunner::configure(std::string_view modelsDir, std::string_view model) {
    std::string dir(modelsDir);
    std::replace(dir.begin(), dir.end(), '/', '\\');
    writeMolecules("'C:\\" + dir + "\\'\r\n");
    writeToCalculate("'" + std::string(model) + "'\r\n");
}

std::string ProgramRunner::makeModel(std::string_view relativeDir, const std::map<std::string, std::string>& files) {
    fs::path dir = path(relativeDir);
    fs::create_directories(dir);
    for (const auto& [name, content] : files) writeWhole(dir / name, content);
    return dir.string();
}

std::string ProgramRunner::copyModel(std::string_view relativeDir, const std::string& sourceDir) {
    fs::path dir = path(relativeDir);
    fs::create_directories(dir);
    fs::copy(sourceDir, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dir.string();
}

void ProgramRunner::writeFile(std::string_view relative, std::string_view content) {
    writeWhole(path(relative), content);
}

void ProgramRunner::makeDirectory(std::string_view relative) { fs::create_directories(path(relative)); }

std::optional<std::string> ProgramRunner::readFile(std::string_view relative) const {
    return readWhole(path(relative));
}

bool ProgramRunner::exists(std::string_view relative) const {
    std::error_code ec;
    return fs::symlink_status(path(relative), ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> ProgramRunner::listDirectory(std::string_view relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path(relative), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult ProgramRunner::run(const std::string& program, std::string_view startDir,
                             const std::vector<std::string>& arguments) {
    const std::string outPath = scratch_ + "/stdout";
    const std::string errPath = scratch_ + "/stderr";
    const std::string callsPath = scratch_ + "/viewer-calls";
    fs::remove(callsPath);
    const std::string dir = path(startDir);
    const std::string pathVariable = pathPrefix_ + scratch_ + "/bin:/usr/local/bin:/usr/bin:/bin";

    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (removeStartDirectory_ && ::rmdir(dir.c_str()) != 0) ::_exit(126);
        if (fileSizeLimit_) {
            ::signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit;
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            limit.rlim_cur = static_cast<rlim_t>(*fileSizeLimit_);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("QUENVALDRIX_DRIVE", root_.c_str(), 1);
        ::setenv("PATH", pathVariable.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    RunResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = readWhole(outPath).value_or("");
    result.err = readWhole(errPath).value_or("");
    std::istringstream calls(readWhole(callsPath).value_or(""));
    for (std::string line; std::getline(calls, line);) {
        std::size_t bar = line.find('|');
        result.viewerCalls.push_back({line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1)});
    }
    return result;
}

}  // namespace qv::test
