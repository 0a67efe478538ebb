#pragma once

#include <atomic>

// The one object that plays `Role` for the rest of the program (the main
// window, the network hub, a screen), or a test's double. Its owner
// installs it and takes it out again; the slot never owns it.
template <class Role>
class InstalledRole
{
public:
    static Role* instance() { return slot().load(); }
    static void install(Role* object) { slot().store(object); }

protected:
    ~InstalledRole() = default;

private:
    static std::atomic<Role*>& slot()
    {
        static std::atomic<Role*> object{nullptr};
        return object;
    }
};
