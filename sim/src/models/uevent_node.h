// The node behind one uevent socket (see tovansim/uevent.h).
#pragma once

#include "tovansim/node.h"

namespace tovansim {

class UeventNode : public Node {
public:
    explicit UeventNode(int peer) : peer_(peer) {}
    ~UeventNode() override;
    int close(int fd) override;
    int peer() const { return peer_; }

private:
    int peer_;
};

}  // namespace tovansim
