#pragma once

#include "Infrastructures/WeaklyReferenced.h"

class MainWindowController;

// What a main window tells the application (held weakly; main thread).
class MainWindowControllerDelegate : public WeaklyReferenced
{
public:
    // The window's tab bar asks for a new tab.
    virtual void mainWindowControllerRequestNewTab(MainWindowController *controller) = 0;
    // The window's content has applied its speak button.
    virtual void mainWindowControllerSpeechEnabledChanged(MainWindowController *controller, bool isEnabled) = 0;
    // The window is closing; its session was told to disconnect first.
    virtual void mainWindowControllerWillClose(MainWindowController *controller) = 0;
};
