// The entry point of every user edit of graph data: wraps a change in an
// undoable command, runs it at once through the command manager and keeps
// the executed commands in its undo history. Registered in the components
// table; used on the thread that runs the command manager.
#pragma once

#include "core/commands/CommandManager.h"
#include "data/modifications/CommandModification.h"
#include "data/modifications/ModificationHistory.h"

#include <QObject>
#include <QSharedPointer>

#include <tuple>
#include <type_traits>
#include <utility>

namespace Tev::Data {

class DataModifierAsync : public QObject {
    Q_OBJECT
public:
    explicit DataModifierAsync(QSharedPointer<Tev::Core::ICommandManager> commandManager, QObject* parent = nullptr);
    ~DataModifierAsync() override;

    // The registered modifier, or null.
    static QSharedPointer<DataModifierAsync> instance();

    // modify(function, target, values..., historyDesc, historyClass): runs
    // function(target, context, values...) as one undoable step.
    template <class F, class Target, class... Rest>
    Tev::Core::ICommand::SPtr modify(F function, Target& target, Rest&&... rest)
    {
        static_assert(sizeof...(Rest) >= 2, "modify needs a description and a merge class");
        constexpr std::size_t valueCount = sizeof...(Rest) - 2;
        auto all = std::forward_as_tuple(std::forward<Rest>(rest)...);
        return modifyWith(std::move(function), target, all, std::make_index_sequence<valueCount>{},
                          QString(std::get<valueCount>(all)), QString(std::get<valueCount + 1>(all)));
    }

    // Runs callback(target, context, argument) as one undoable step and
    // returns the executed command, also when it failed. The callback works
    // on the command's own copy of the argument; readBackArgument gives it
    // back afterwards.
    template <class Target, class Fn, class Arg>
    Tev::Core::ICommand::SPtr executeModification(Fn callback, const SecuredPtr<Target>& target, Arg argument,
                                                  const QString& historyDesc, const QString& historyClass)
    {
        using Factory = DataModificationFactory<Fn, Target, Arg>;
        auto factory = std::make_unique<Factory>(callback, target, std::move(argument));
        Tev::Core::ICommand::SPtr command(new CommandModification(std::move(factory), historyDesc, historyClass));
        run(command, historyDesc, historyClass);
        return command;
    }

    // The argument as the callback of a command built by executeModification
    // with these types left it; false, and `argument` untouched, when the
    // command was built otherwise.
    template <class Target, class Fn, class Arg>
    static bool readBackArgument(const Tev::Core::ICommand::SPtr& command, Arg& argument)
    {
        auto* modification = dynamic_cast<CommandModification*>(command.data());
        if (!modification)
            return false;
        auto* factory = dynamic_cast<DataModificationFactory<Fn, Target, Arg>*>(modification->modification());
        if (!factory)
            return false;
        argument = std::get<0>(factory->arguments());
        return true;
    }

    // The executed command, also when it failed.
    Tev::Core::ICommand::SPtr executeDataModification(std::function<bool(ModificationContext&)> function,
                                                      const QString& historyDesc, const QString& historyClass);

    void enterModification(const QString& historyDesc, const QString& historyClass);
    void leaveModification();
    int depth() const { return m_depth; }

    // While a question to the user is open in the middle of a modification,
    // its event loop must not start other edits: they are refused and
    // logged. Nests; see EditsBlocker for the scoped form.
    void blockEdits() { ++m_blocked; }
    void unblockEdits()
    {
        if (m_blocked > 0)
            --m_blocked;
    }
    bool editsBlocked() const { return m_blocked > 0; }

    ModificationHistory& history() { return m_history; }

private:
    template <class F, class Target, class Tuple, std::size_t... I>
    Tev::Core::ICommand::SPtr modifyWith(F function, Target& target, Tuple& all, std::index_sequence<I...>,
                                         const QString& historyDesc, const QString& historyClass)
    {
        using Factory = DataModificationFactory<F, Target, std::decay_t<std::tuple_element_t<I, Tuple>>...>;
        auto factory = std::make_unique<Factory>(std::move(function), target, std::get<I>(all)...);
        Tev::Core::ICommand::SPtr command(
            new CommandModification(std::move(factory), historyDesc, historyClass));
        run(command, historyDesc, historyClass);
        return command;
    }

    void run(const Tev::Core::ICommand::SPtr& command, const QString& historyDesc, const QString& historyClass);

    QSharedPointer<Tev::Core::ICommandManager> m_commandManager;
    int m_depth = 0;
    int m_blocked = 0;
    ModificationHistory m_history;
};

// Blocks the edits of a modifier (may be null) for its lifetime.
class EditsBlocker {
public:
    explicit EditsBlocker(QSharedPointer<DataModifierAsync> modifier) : m_modifier(std::move(modifier))
    {
        if (m_modifier)
            m_modifier->blockEdits();
    }
    ~EditsBlocker()
    {
        if (m_modifier)
            m_modifier->unblockEdits();
    }
    EditsBlocker(const EditsBlocker&) = delete;
    EditsBlocker& operator=(const EditsBlocker&) = delete;

private:
    QSharedPointer<DataModifierAsync> m_modifier;
};

} // namespace Tev::Data
