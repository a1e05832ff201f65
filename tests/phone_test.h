// The base of every suite on the virtual phone: one phone per test, the
// library booted on it when the test asks, and afterwards the checks that the
// sim kept to its real calls and that the test left no phone file open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tovansim/keypad.h"
#include "tovansim/phone.h"

class PhoneTest : public ::testing::Test {
protected:
    // Boots a fresh library instance and forgets its load's log lines and
    // records, so that the test sees only its own calls.
    tovansim::Library &boot()
    {
        load();
        phone.clear_log();
        phone.clear_records();
        return *lib;
    }

    // Boots a fresh library instance and keeps what its load logged and did.
    tovansim::Library &load()
    {
        OpenFiles before = open_files();
        lib = phone.boot();
        // What the load opens stays open for the life of the process by design.
        for (auto &[path, count] : open_files())
            if (count > before[path]) allowed_[path] += count - before[path];
        return *lib;
    }

    // Gives the phone the keypad device that the load opens, so that the load
    // logs nothing: without it the load says the keypad could not be opened.
    void quiet_load() { phone.stream(tovansim::kKeypadDevice); }

    // Phone paths open now beyond what was open when the phone was made and
    // what the loads opened; a path is named once per extra descriptor.
    std::vector<std::string> left_open() const
    {
        std::vector<std::string> extra;
        for (auto &[path, count] : open_files()) {
            auto it = allowed_.find(path);
            int allowed = it == allowed_.end() ? 0 : it->second;
            for (int i = allowed; i < count; ++i) extra.push_back(path);
        }
        return extra;
    }

    void TearDown() override
    {
        EXPECT_EQ(tovansim::Phone::internal_violations(), 0);
        EXPECT_THAT(left_open(), ::testing::IsEmpty()) << "phone files left open by the test";
    }

    tovansim::Phone phone;
    std::unique_ptr<tovansim::Library> lib;

private:
    using OpenFiles = std::map<std::string, int>;  // phone path -> descriptors

    // The sim's own account of the fds it handed out (streams are sockets,
    // which only it can name), and the process's fd table for what the sim
    // serves without tracking, such as directories of the sandbox.
    OpenFiles open_files() const
    {
        OpenFiles files;
        for (auto &path : phone.open_fds()) ++files[path];
        OpenFiles seen;
        const std::string root = phone.root();
        if (DIR *dir = opendir("/proc/self/fd")) {
            while (dirent *entry = readdir(dir)) {
                if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(dir)) continue;
                std::string link = std::string("/proc/self/fd/") + entry->d_name;
                char target[PATH_MAX];
                ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                std::string path(target, static_cast<size_t>(n));
                if (path.starts_with(root + "/")) ++seen[path.substr(root.size())];
            }
            closedir(dir);
        } else {
            ADD_FAILURE() << "cannot list /proc/self/fd";
        }
        // A tracked fd shows in both; count each descriptor once.
        for (auto &[path, count] : seen)
            if (count > files[path]) files[path] = count;
        return files;
    }

    // Constructed after the phone, so the phone's own descriptors count as there.
    OpenFiles allowed_ = open_files();
};
