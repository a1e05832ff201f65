// A virtual phone laid out on disk: attaching the models a profile names,
// and the session of a whole program that runs with the sim preloaded.
#include <cstdlib>
#include <sstream>

#include "faults/faults.h"
#include "files.h"
#include "jail.h"
#include "models/registry.h"
#include "state.h"

namespace tovansim::detail {

void attach_models(State &s, const std::string &root)
{
    std::istringstream lines(read_file(root + "/.sim/devices"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::string verb = word(line, 0);
        const Model *model = find_model(verb);
        if (model == nullptr || model->attach == nullptr)
            fatal("unknown model " + verb + " in " + root + "/.sim/devices");
        model->attach(rest(line, 1), root, [&](const std::string &path, std::shared_ptr<Node> node) {
            s.nodes[path] = std::move(node);
        });
    }
}

State *make_state()
{
    auto *s = new State;  // never destroyed: interposers may run during exit
    // A program started by tovan-sim: the phone is the state directory.
    if (const char *dir = getenv("TOVANSIM_STATE"); dir != nullptr && dir[0] == '/') {
        Internal in;
        s->root = dir;
        while (s->root.size() > 1 && s->root.back() == '/') s->root.pop_back();
        s->session = true;
        s->records.keep = false;
        const char *strict = getenv("TOVANSIM_STRICT");
        s->strict = strict != nullptr && strict[0] == '1';
        const char *virtual_time = getenv("TOVANSIM_VIRTUAL_TIME");
        s->real_time = virtual_time == nullptr || virtual_time[0] != '1';
        s->allowed = default_allow_list();
        attach_models(*s, s->root);
        arm_fault_file(*s, s->root + kFaultsFile);
    }
    return s;
}

}  // namespace tovansim::detail
