#pragma once

#include <QObject>
#include <QWidget>
#include <memory>

// The preferences window; it owns its window.
class PreferenceWindowController : public QObject
{
    Q_OBJECT
public:
    explicit PreferenceWindowController(QObject *parent = nullptr);
    ~PreferenceWindowController() override;

    QWidget *window() const;

private:
    std::unique_ptr<QWidget> m_window;
};
