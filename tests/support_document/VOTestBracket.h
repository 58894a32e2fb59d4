#pragma once
// A small generated bracket for the window-side suites: JPEG files of a horizontal grey ramp,
// each exposure one stop apart (EXIF exposure time, f-number and ISO speed written), in a folder
// that lives as long as the bracket.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VOTestBracket {
public:
    // count files of width x height pixels; exposure i has the time 2^i / 250 s, f/8, ISO 100.
    explicit VOTestBracket(int count, int width = 96, int height = 64);
    const QStringList& paths() const { return m_paths; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
};
