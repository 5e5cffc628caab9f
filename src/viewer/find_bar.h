#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace quillet {

class PdfTab;

// The bar under the toolbar that finds a text in the current document: typing searches (after a
// short pause, so that each key does not start over), Enter and Shift+Enter go to the next and the
// previous match, Esc closes the bar and takes the marks away.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    // The document the bar searches; none hides what it showed.
    void set_tab(PdfTab* tab);
    // Shows the bar with its text selected, ready for typing.
    void open();
    void close_bar();
    void find_next();
    void find_previous();

    QLineEdit* field = nullptr;
    QLabel* status = nullptr;
    QToolButton* btn_previous = nullptr;
    QToolButton* btn_next = nullptr;
    QToolButton* btn_close = nullptr;

    // Typing pause after which the text is searched.
    static constexpr int TYPING_PAUSE_MS = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search_typed_text();
    void show_status();

    QPointer<PdfTab> tab_;
    QTimer* typing_pause_;
    QMetaObject::Connection progress_connection_;
    QMetaObject::Connection current_connection_;
};

} // namespace quillet
