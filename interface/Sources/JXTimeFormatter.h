#pragma once
// Times as text: a JXTime (held in a QVariant as a vorla::ArchivablePtr, see
// vorla::archivableValue) is shown as its seconds with three decimals ("1.500"). Reading takes a
// number of seconds (0 when there is none) and hands back a new JXTime of it (whole
// milliseconds). Empty text: no value, refused.

#include "JXFormatter.h"

class JXTimeFormatter : public JXFormatter {
public:
    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;
};
