// The phone's models, by the profile line that names them. A model is one
// file of this directory; adding one means adding its line to the registry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tovansim/node.h"

namespace tovansim::detail {

// Attaches a node at a phone path of the live phone.
using AddNode = std::function<void(const std::string &path, std::shared_ptr<Node> node)>;

struct Model {
    std::string_view verb;  // the first word of the profile line
    // Lays out one profile line in the sandbox `root`; appends to `attach` the
    // lines that attach() gets when the phone goes live. "" or what is wrong.
    std::string (*lay_out)(const std::string &line, const std::string &root, std::string &attach);
    // Attaches what one attach line names (the line without its verb); may
    // be null for a model that is only files.
    void (*attach)(const std::string &args, const std::string &root, const AddNode &add);
};

const Model *find_model(std::string_view verb);

// What is wrong with PATH of a `verb` line that lays out a phone file (not
// absolute, a ".." component, the sim's own /.sim), or "" when it is fine and
// the directories above it are made.
std::string phone_file_problem(const std::string &verb, const std::string &path, const std::string &root);

// The words of a profile line after its verb, "" when there are fewer.
std::string word(const std::string &line, size_t index);
// The text after the first `index` words.
std::string rest(const std::string &line, size_t index);

}  // namespace tovansim::detail
