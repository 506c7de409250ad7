// The relay's own settings: the keyboard port in "Dorvik.ini" and the
// autostart entry that starts the relay with the desktop session.
#pragma once

#include <QString>
#include <QStringList>

namespace keyboard {

// "Dorvik.ini" in the program folder, key [DATA] Port.
class DorvikSettings {
public:
    explicit DorvikSettings(const QString& programFolder);

    static QString fileName() { return QStringLiteral("Dorvik.ini"); }
    const QString& path() const { return path_; }

    // The stored keyboard port, 0 when the file or key is missing.
    int port() const;
    // Stores the port, keeping the rest of the file; false when the file
    // cannot be written.
    bool setPort(int port, QString* error = nullptr);

private:
    QString path_;
};

// The autostart entry: an XDG desktop entry "dorvik.desktop" in the
// session's autostart folder.  Registered when the entry exists with a
// command to run.
class Autostart {
public:
    // `folder`: the autostart folder (defaultFolder() in the program).
    explicit Autostart(const QString& folder);

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
    static QString defaultFolder();
    static QString entryName() { return QStringLiteral("dorvik.desktop"); }
    QString entryPath() const;

    bool isRegistered() const;
    // Registers the command (program and its arguments) when not
    // registered, otherwise removes the entry.  Returns the new state;
    // `ok` is false when the entry could not be written or removed.
    bool toggle(const QString& program, const QStringList& arguments, bool* ok = nullptr);
    bool registerCommand(const QString& program, const QStringList& arguments, QString* error = nullptr);
    bool unregister();

    // The desktop entry's Exec value for the command: every argument that
    // needs it quoted, '%' doubled.
    static QString execLine(const QString& program, const QStringList& arguments);

private:
    QString folder_;
};

}  // namespace keyboard
