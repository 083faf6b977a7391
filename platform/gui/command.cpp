/*
 * Keeps a per-object table of named functions and a process-wide table of class factories, and
 * routes a command name through them. Names are stored and looked up through upperName, so "PshOk"
 * and "PSHOK" reach one entry. routeCommand tries the object itself, then each owner up the chain,
 * then a registered class; each method run is reported to the optional observer.
 */
#include "platform/gui/command.h"

#include <cctype>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "platform/win/text.h"

namespace qx::gui {

std::string upperName(const std::string& name)
{
    return win::asciiUpper(name);
}

namespace {
CommandObserver& observerStore()
{
    static CommandObserver observer;
    return observer;
}
}  // namespace

void setCommandObserver(CommandObserver observer) { observerStore() = std::move(observer); }

std::string className(const CommandTarget& target)
{
    const char* raw = typeid(target).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // A failed demangle (nonzero status) falls back to the mangled name; the buffer comes from
    // malloc, hence std::free, which also accepts null.
    std::string name = status == 0 && demangled ? demangled : raw;
    std::free(demangled);
    const std::size_t colon = name.rfind("::");
    // "qx::gui::Dialog" gives "Dialog".
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

CommandTarget::~CommandTarget() = default;

void CommandTarget::addCommand(const std::string& name, std::function<void()> method)
{
    // Adding a name again replaces its method.
    commands_[upperName(name)] = std::move(method);
}

void CommandTarget::removeCommand(const std::string& name) { commands_.erase(upperName(name)); }

bool CommandTarget::hasCommand(const std::string& name) const
{
    return commands_.count(upperName(name)) != 0;
}

bool CommandTarget::runCommand(const std::string& name)
{
    auto it = commands_.find(upperName(name));
    if (it == commands_.end())
        return false;
    // Copy: the method may remove itself or destroy this object's map entry.
    auto method = it->second;
    // Keeps the observer's result alive until method() returns, so whatever it holds spans the
    // whole call.
    std::shared_ptr<void> scope;
    if (const CommandObserver& observe = observerStore())
        scope = observe(className(*this), it->first);
    method();
    return true;
}

Route routeCommand(CommandTarget& start, const std::string& name)
{
    if (start.runCommand(name))
        return Route::Method;
    for (CommandTarget* o = start.owner(); o; o = o->owner()) {
        if (o->runCommand(name))
            return Route::Owner;
    }
    // The start object becomes the created object's owner.
    if (ClassRegistry::create(name, &start))
        return Route::Created;
    return Route::None;
}

namespace {
std::map<std::string, ClassRegistry::Factory>& classes()
{
    static std::map<std::string, ClassRegistry::Factory> map;
    return map;
}
}  // namespace

void ClassRegistry::add(const std::string& name, Factory create)
{
    classes()[upperName(name)] = std::move(create);
}

void ClassRegistry::remove(const std::string& name) { classes().erase(upperName(name)); }

bool ClassRegistry::has(const std::string& name) { return classes().count(upperName(name)) != 0; }

bool ClassRegistry::create(const std::string& name, CommandTarget* owner)
{
    auto it = classes().find(upperName(name));
    if (it == classes().end())
        return false;
    // Copied for the same reason as in runCommand: the factory may change the registry while it
    // runs.
    auto factory = it->second;
    factory(owner);
    return true;
}

}  // namespace qx::gui
