// The virtual phone's front panel: a web page served on loopback that shows a
// session's screens, LEDs, trace and program output live, and drives the
// phone's inputs through tovansim::Controls.
#pragma once

#include <memory>
#include <string>

namespace tovansim::panel {

struct Options {
    std::string state;     // the session's state directory
    std::string listen;    // [ADDR:]PORT; the loopback address when ADDR is left out; port 0 picks one
    std::string launcher;  // tovan-sim, which runs the controls that need the phone live (USB, events)
    std::string tovanctl;
    std::string page_dir;  // index.html, panel.css, panel.js
};

// What is wrong with a [ADDR:]PORT to serve on, or "".
std::string address_problem(const std::string &listen);

class Server {
public:
    explicit Server(Options options);
    ~Server();
    // Binds and starts serving. Returns "" and sets url(), or what went wrong.
    std::string start();
    // "http://ADDR:PORT/?token=TOKEN"
    const std::string &url() const;
    // A chunk of the program's standard output (stream 1) or error (2).
    void program_output(int stream, const char *data, size_t size);
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Serves the phone of options.state, its address on standard output, until
// SIGINT, SIGTERM or SIGHUP (tovan-sim panel). Returns the exit status.
int serve(Options options);

}  // namespace tovansim::panel
