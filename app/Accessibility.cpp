/*
 * Gives marked widgets their own accessibility interfaces through a factory that Qt consults
 * before its built-in ones. Each mark function installs the factory, at most once, then sets a
 * boolean dynamic property that the factory reads when Qt asks for a widget's interface. A widget
 * carrying both marks is described as a window, because that property is tested first.
 */
#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr auto kWindow = "fq_accessibleWindow";
constexpr auto kUntitled = "fq_accessibleUntitled";

class UntitledFrame : public QAccessibleWidget
{
public:
    explicit UntitledFrame(QWidget* frame) : QAccessibleWidget(frame, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(kind);
    }
};

// Consulted before Qt's own factory for every class of a widget; answers only for marked widgets.
QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(kWindow).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (widget->property(kUntitled).toBool())
        return new UntitledFrame(widget);
    return nullptr;
}

void installFactory()
{
    // The initializer of a function-local static runs only once, so repeated marks install the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace Accessibility {

void markAsWindow(QWidget* window)
{
    installFactory();
    window->setProperty(kWindow, true);
}

void markUntitled(QWidget* frame)
{
    installFactory();
    frame->setProperty(kUntitled, true);
}

} // namespace Accessibility
