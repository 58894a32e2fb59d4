#pragma once
// A small generated bracket for the window-side suites: JPEG files of a horizontal grey ramp, or
// of a coloured scene, each exposure one stop apart (EXIF exposure time, f-number and ISO speed
// written), in a folder that lives as long as the bracket.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VOTestBracket {
public:
    enum class Content {
        // Exposure i: a horizontal grey ramp from 20 + 40 i to 180 + 40 i.
        Ramp,
        // One scene seen one stop darker at each exposure, brightest first: a greenish diagonal
        // ramp rising to the lower right, with a disc far brighter than the rest in the upper
        // right, so that every exposure but the darkest clips it and no picture is symmetric.
        Scene,
    };
    // count files of width x height pixels; exposure i has the time 2^i / 250 s, f/8, ISO 100.
    explicit VOTestBracket(int count, int width = 96, int height = 64, Content content = Content::Ramp);
    const QStringList& paths() const { return m_paths; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
};
