#include "platform/ui/Application.h"

#include "platform/core/Exception.h"
#include "platform/core/SystemLog.h"

#include <QEvent>
#include <QMetaEnum>
#include <QPointer>

#include <exception>

namespace vorla::ui {

namespace {

// The receiver is named only while it lives (a handler may have deleted it before it threw); the
// event's type is read before delivery for the same reason.
void report(const QPointer<QObject>& receiver, int eventType, const QString& what) {
    const char* receiverClass = receiver ? receiver->metaObject()->className() : "an object now gone";
    const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
    systemLog(QStringLiteral("An exception left the handler of a %1 event of %2 and was stopped: %3")
                  .arg(typeName ? QString::fromLatin1(typeName) : QString::number(eventType),
                       QString::fromLatin1(receiverClass), what));
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
    const QPointer<QObject> guarded(receiver);
    const int type = event ? int(event->type()) : -1;
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        report(guarded, type, e.reason().isEmpty() ? e.name() : QStringLiteral("%1 (%2)").arg(e.name(), e.reason()));
    } catch (const std::exception& e) {
        report(guarded, type, QString::fromUtf8(e.what()));
    } catch (...) {
        report(guarded, type, QStringLiteral("an exception of unknown type"));
    }
    return false;
}

} // namespace vorla::ui
