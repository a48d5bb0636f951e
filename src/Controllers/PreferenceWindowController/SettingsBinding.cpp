#include "SettingsBinding.h"

#include "Infrastructures/UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QLabel>
#include <QSignalBlocker>

namespace SettingsBinding {

void bind(QAbstractButton *checkBox, const SettingsKey<bool> &key, UserDefaults &defaults)
{
    defaults.observe(key.string(), checkBox, [checkBox](const QVariant &value) {
        const QSignalBlocker quiet(checkBox);
        checkBox->setChecked(value.toBool());
    });
    QObject::connect(checkBox, &QAbstractButton::toggled, checkBox,
                     [&defaults, key](bool checked) { defaults.setValue(key, checked); });
}

void bind(QAbstractSlider *slider, const SettingsKey<int> &key, UserDefaults &defaults)
{
    defaults.observe(key.string(), slider, [slider](const QVariant &value) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value.toInt());
    });
    QObject::connect(slider, &QAbstractSlider::valueChanged, slider,
                     [&defaults, key](int value) { defaults.setValue(key, value); });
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
