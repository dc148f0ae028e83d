// A failure that belongs to the request as a whole, not to the command that met it: the request
// runs again (another process held the database, or a command must call a network peer outside
// the request's transaction). Exceptions of these kinds also derive from RerunsRequest, and every
// layer that turns failures into replies lets them pass: `catch (const RerunsRequest&) { throw; }`
// before a catch of std::exception, or a check with reruns_request().
#pragma once

#include <exception>

namespace tavrin {

class RerunsRequest {
  public:
    virtual ~RerunsRequest() = default;
};

inline bool reruns_request(const std::exception& error) {
    return dynamic_cast<const RerunsRequest*>(&error) != nullptr;
}

}  // namespace tavrin
