#pragma once

#include <functional>

// Work the framework does when the program has nothing else to do: just before the main
// thread's event loop waits for the next event. A handler must find nothing to do when
// nothing changed, or the loop would never rest.
class TAppIdle
{
public:
    // Adds a handler known by AKey (a second one with the same key is ignored).
    static bool Add(const void *AKey, std::function<void()> AHandler);
    static bool Remove(const void *AKey);
    // One idle pass, as the event loop runs it; tests call it directly. Nothing a handler
    // raises reaches the loop.
    static void Run();
};
