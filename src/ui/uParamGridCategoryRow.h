#pragma once

#include <QString>
#include <QWidget>

// A category band of the parameter grid: a bold caption over the full width
// with an arrow that folds the rows beneath it away.
class TParamGridCategoryRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)

public:
    explicit TParamGridCategoryRow(const QString &name, const QString &caption,
                                   QWidget *parent = nullptr);

    QString caption() const { return FCaption; }
    void setCaption(const QString &caption);
    bool isExpanded() const { return FExpanded; }

    QSize sizeHint() const override;

public Q_SLOTS:
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString FCaption;
    bool FExpanded = true;
};
