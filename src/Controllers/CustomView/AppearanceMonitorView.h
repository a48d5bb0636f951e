#pragma once

#include <QWidget>
#include <functional>

// An invisible view that reports changes of the application's appearance
// (palette or theme). Several events of one change reach it together; they
// make one report, on the next turn of the event loop.
class AppearanceMonitorView : public QWidget
{
    Q_OBJECT
public:
    explicit AppearanceMonitorView(QWidget *parent = nullptr);

    void setOnAppearanceChanged(std::function<void()> handler) { m_onAppearanceChanged = std::move(handler); }

protected:
    bool event(QEvent *event) override;

private:
    void logMonitoring();
    void appearanceChanged();

    std::function<void()> m_onAppearanceChanged;
    bool m_reportPending = false;
};
