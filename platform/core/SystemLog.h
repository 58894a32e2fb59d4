#pragma once
// The plain system log: a message for the administrator rather than the application's own
// log files. Each message goes to syslog (user facility, notice level) and to standard error,
// prefixed with the process name. Used where a component reports a failure outside the
// logging front end (decoding of kernel resources, file loading).

#include <QString>

#include <functional>

namespace vorla {

void systemLog(const QString& message);

// Tests capture the system log: while a sink is set, messages go to it instead of syslog
// and standard error. Pass an empty function to restore the default.
void setSystemLogSink(std::function<void(const QString&)> sink);

} // namespace vorla
