#pragma once
// Alerts of a document, shown by the application's alert presenter: as a sheet on the document
// window when there is one. The answer comes through the completion, with the index of the button
// pressed (0 the first, the default).
#include <QString>
#include <QStringList>
#include <functional>

struct VOAlert {
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    Style style = Warning;
    QString messageText;
    QString informativeText;
    QStringList buttons; // empty: one "OK" button
};

class VOAlertServices {
public:
    virtual ~VOAlertServices() = default;
    virtual void showAlert(const VOAlert& alert, std::function<void(int button)> completion) = 0;
};
