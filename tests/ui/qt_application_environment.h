// One QApplication for a GUI test binary (gtest_main runs the tests): each binary
// registers it once, from one of its files, under its own program name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace hostdeck::test {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(char* program_name) { argv_[0] = program_name; }
    void SetUp() override {
        if (QApplication::instance() == nullptr) app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace hostdeck::test
