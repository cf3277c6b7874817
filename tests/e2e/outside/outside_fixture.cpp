// A small window and tray icon that the outside driver's own test drives: a text field, a
// button that greets the name typed into it, and a tray menu whose entries change the greeting
// or end the program.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("outside-fixture"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Outside fixture"));
    auto *layout = new QVBoxLayout(&window);
    auto *name = new QLineEdit(&window);
    name->setAccessibleName(QStringLiteral("Nombre"));
    auto *greet = new QPushButton(QStringLiteral("Saludar"), &window);
    auto *greeting = new QLabel(QStringLiteral("Sin saludo"), &window);
    greeting->setAccessibleName(QStringLiteral("Saludo"));
    layout->addWidget(name);
    layout->addWidget(greet);
    layout->addWidget(greeting);
    QObject::connect(greet, &QPushButton::clicked, greeting, [name, greeting] {
        greeting->setText(QStringLiteral("Hola, %1").arg(name->text()));
        greeting->setAccessibleName(greeting->text());
    });

    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    QMenu menu;
    menu.addAction(QStringLiteral("Uno"), greeting, [greeting] {
        greeting->setText(QStringLiteral("Uno elegido"));
        greeting->setAccessibleName(greeting->text());
    });
    menu.addAction(QStringLiteral("Salir"), &app, [] { QApplication::exit(0); });
    tray.setContextMenu(&menu);
    tray.show();

    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
