#pragma once

#include "Infrastructures/WeaklyReferenced.h"

#include <QString>

// What a main window's content tells the window around it (title marks and
// the speech toggle). Held weakly; every call comes on the main thread.
class MainViewControllerDelegate : public WeaklyReferenced
{
public:
    virtual void mainViewControllerDidPrepareLive(const QString &title, const QString &providerName) = 0;
    virtual void clearTitleMarks() = 0;
    virtual void mainViewControllerDidDetectStoreComment() = 0;
    virtual void mainViewControllerDidDetectKusaComment() = 0;
    virtual void mainViewControllerDidReceiveGift() = 0;
    virtual void mainViewControllerSpeechEnabledChanged(bool isEnabled) = 0;
};
