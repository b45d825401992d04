// Helpers of the model-file and kinetic tests: a scratch working directory.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/runframe.h"
#include "tests/support/test_env.h"

namespace kt {

// Makes a fresh directory the working directory for one test and removes it after.
class ScratchDir {
public:
    ScratchDir() {
        dir_ = qv::test::fsPath(qv::test::makeTempDirectory("qv-kinetic-"));
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

// Runs `f`, expecting a qv::Failure with exactly this message.
template <class F>
void expectFailure(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const qv::Failure& e) {
        EXPECT_EQ(e.what(), message);
    }
}

}  // namespace kt
