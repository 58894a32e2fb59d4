#pragma once
// Whether the titles of a panel's controls show whole, as a user sees them: the text of every
// shown button, check box and one-line label fits the part of the control the style gives its text
// (QFontMetrics::horizontalAdvance against the style's contents rectangle), and the control lies
// inside the given area (the panel, or a scroll area's content that the panel can scroll to).
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace vorla::test {

// The rectangle the style gives a control's title, in the control's coordinates.
inline QRect titleRect(QWidget* control) {
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
        if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // The style draws the title inside the contents less its button margin on each side.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
        return contents.adjusted(margin, 0, -margin, 0);
    }
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    }
    if (auto* label = qobject_cast<QLabel*>(control)) return label->contentsRect();
    return control->rect();
}

// The control's shown title (without a mnemonic's ampersand), or empty.
inline QString shownTitle(QWidget* control) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText ||
            label->text().contains(QLatin1Char('\n')))
            return {};
        text = label->text();
    }
    text.remove(QLatin1Char('&'));
    return text;
}

// One line per shown control under root whose title is cut ("title: needs N, has M") or that lies
// outside area (in root's coordinates); empty when every title is whole.
inline QStringList cutTitles(QWidget* root, const QRect& area) {
    QStringList cut;
    const QList<QWidget*> controls = root->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (!control->isVisibleTo(root)) continue;
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control)) continue;
        const QString title = shownTitle(control);
        if (title.trimmed().isEmpty()) continue;
        const int needed = control->fontMetrics().horizontalAdvance(title);
        const QRect text = titleRect(control);
        if (needed > text.width())
            cut << QStringLiteral("\"%1\": needs %2, has %3").arg(title).arg(needed).arg(text.width());
        const QRect placed(control->mapTo(root, QPoint(0, 0)), control->size());
        if (!area.contains(placed))
            cut << QStringLiteral("\"%1\": at (%2, %3, %4 x %5), outside (%6, %7, %8 x %9)")
                       .arg(title)
                       .arg(placed.x())
                       .arg(placed.y())
                       .arg(placed.width())
                       .arg(placed.height())
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height());
    }
    return cut;
}

} // namespace vorla::test
