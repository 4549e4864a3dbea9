#pragma once

#include <QLayout>
#include <QList>

// A row of fields that wraps onto further lines when the window is too narrow for all of them,
// as a line of words does. Tabbed child windows use it so that a row of simple fields never
// forces the main window wider than the screen.
class TAppFlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit TAppFlowLayout(QWidget *AParent = nullptr);
    ~TAppFlowLayout() override;

    void addItem(QLayoutItem *AItem) override;
    int count() const override;
    QLayoutItem *itemAt(int AIndex) const override;
    QLayoutItem *takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &ARect) override;

    int HorizontalSpacing() const;
    int VerticalSpacing() const;

private:
    int Arrange(const QRect &ARect, bool AApply) const;

    QList<QLayoutItem *> FItems;
};
