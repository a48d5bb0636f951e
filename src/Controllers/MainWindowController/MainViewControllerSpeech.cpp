// Reading the window's comments aloud.

#include "MainViewController.h"

#include "Infrastructures/MainThread.h"
#include "Managers/SpeechManager/SpeechManager.h"

void MainViewController::updateSpeechManagerState()
{
    // Until comments are handed to the speech manager, it has nothing to
    // read and stays stopped.
    MainThread::post([this] { m_speechManager->stopManager(); }, this);
}

void MainViewController::handleSpeech(const Message &)
{
    // Appended comments are not read aloud yet.
}
