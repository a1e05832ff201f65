// A fresh directory of real files for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Gives each test its own directory under /tmp, made in SetUp before the test body and deleted
// with its contents in TearDown; derived fixtures build their paths on dir_.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/platform-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static void write_file(const std::string &file, const std::string &text)
    {
        // Replaces any old content; the temporary stream is closed when the statement ends.
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read_file(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool exists(const std::string &file)
    {
        // Because lstat does not follow links, a dangling link counts as existing.
        struct stat st;
        return lstat(file.c_str(), &st) == 0;
    }

    std::string dir_;
};
