#pragma once
// Commands by name: a window runs its own method of that name, else the first
// owner in its owner chain that has one, else a class registered under that
// name is created with the window as owner and shown.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qx::gui {

class CommandTarget {
public:
    CommandTarget() = default;
    CommandTarget(const CommandTarget&) = delete;
    CommandTarget& operator=(const CommandTarget&) = delete;
    virtual ~CommandTarget();

    // Next object of the owner chain (data window -> shell -> application), or null.
    CommandTarget* owner() const { return owner_; }
    void setOwner(CommandTarget* owner) { owner_ = owner; }

    // Named methods of this object; names match without regard to case.
    // Subclasses add theirs in their constructors, so a class has its own
    // methods plus those of its bases.
    void addCommand(const std::string& name, std::function<void()> method);
    void removeCommand(const std::string& name);
    bool hasCommand(const std::string& name) const;
    // Runs this object's own method; false when it has none of that name.
    bool runCommand(const std::string& name);

private:
    CommandTarget* owner_ = nullptr;
    std::map<std::string, std::function<void()>> commands_;
};

enum class Route { Method, Owner, Created, None };

// Routes a command from `start` as described above.
Route routeCommand(CommandTarget& start, const std::string& name);

// Classes that can be created by name with an owner and shown.
class ClassRegistry {
public:
    using Factory = std::function<void(CommandTarget* owner)>;
    static void add(const std::string& name, Factory create);
    static void remove(const std::string& name);
    static bool has(const std::string& name);
    // Creates and shows; false when no class of that name is registered.
    static bool create(const std::string& name, CommandTarget* owner);
};

std::string upperName(const std::string& name);

// Called around every method that a command runs, with the target's class
// name ("DTASCHUELER") and the command's name in capitals; what it returns
// is kept while the method runs (the program's routine trace uses it).
using CommandObserver =
    std::function<std::shared_ptr<void>(const std::string& className, const std::string& command)>;
void setCommandObserver(CommandObserver observer);
// The class name of an object without its namespaces.
std::string className(const CommandTarget& target);

}  // namespace qx::gui
