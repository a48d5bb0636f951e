#include "SettingsBinding.h"

#include "Infrastructures/UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QLabel>
#include <QSignalBlocker>

namespace SettingsBinding {

namespace {

// `show` puts a stored value into the control with its signals blocked, so
// that showing is never mistaken for the user's change; `changed` is the
// control's signal of a new value, which is written to the key.
template <class Control, class Value, class Changed, class Show>
void bindTwoWay(Control *control, const SettingsKey<Value> &key, UserDefaults &defaults, Changed changed, Show show)
{
    defaults.observe(key.string(), control, [control, show](const QVariant &value) {
        const QSignalBlocker quiet(control);
        show(control, value);
    });
    QObject::connect(control, changed, control, [&defaults, key](Value value) { defaults.setValue(key, value); });
}

} // namespace

void bind(QAbstractButton *checkBox, const SettingsKey<bool> &key, UserDefaults &defaults)
{
    bindTwoWay(checkBox, key, defaults, &QAbstractButton::toggled,
               [](QAbstractButton *box, const QVariant &value) { box->setChecked(value.toBool()); });
}

void bind(QAbstractSlider *slider, const SettingsKey<int> &key, UserDefaults &defaults)
{
    bindTwoWay(slider, key, defaults, &QAbstractSlider::valueChanged,
               [](QAbstractSlider *control, const QVariant &value) { control->setValue(value.toInt()); });
}

void bind(QButtonGroup *group, const SettingsKey<int> &key, UserDefaults &defaults)
{
    defaults.observe(key.string(), group, [group](const QVariant &value) {
        bool ok = false;
        const int id = value.toInt(&ok);
        QAbstractButton *chosen = ok ? group->button(id) : nullptr;
        const QSignalBlocker quiet(group);
        if (chosen) {
            chosen->setChecked(true);
            return;
        }
        // An exclusive group keeps one button checked; unchecking needs it open.
        group->setExclusive(false);
        for (QAbstractButton *button : group->buttons())
            button->setChecked(false);
        group->setExclusive(true);
    });
    QObject::connect(group, &QButtonGroup::idToggled, group, [&defaults, key](int id, bool checked) {
        if (checked)
            defaults.setValue(key, id);
    });
}

void bind(QLabel *label, const SettingsKey<int> &key, UserDefaults &defaults)
{
    defaults.observe(key.string(), label,
                     [label](const QVariant &value) { label->setText(QString::number(value.toInt())); });
}

} // namespace SettingsBinding
