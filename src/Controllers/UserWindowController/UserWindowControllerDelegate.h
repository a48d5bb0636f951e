#pragma once

#include "Infrastructures/WeaklyReferenced.h"

class UserWindowController;

// Hears that a user window closes (the main view controller that opened it,
// which then lets it go). Held weakly; called on the main thread.
class UserWindowControllerDelegate : public WeaklyReferenced
{
public:
    virtual void userWindowControllerWillClose(UserWindowController *controller) = 0;
};
