#pragma once
// The automation hook: a line without keyword calls or sets a member of an
// automation object held in a variable.

#include "engine/value.h"

#include <string>
#include <vector>

namespace kestrun {

// The automation wrapper as the variable operations call it; the automation
// family implements it on its objects. Errors are raised as exceptions.
class TAutomationWrapper
{
public:
    virtual ~TAutomationWrapper() = default;
    // Calls or reads a member with at most 11 arguments.
    virtual TValue CallMethod(const TValue &object, const std::string &member, const std::vector<TValue> &args) = 0;
    virtual void SetProperty(const TValue &object, const std::string &member, const TValue &value) = 0;
    // Reads a member without arguments.
    virtual TValue GetDispatchProperty(const TValue &object, const std::string &member) = 0;
};

} // namespace kestrun
