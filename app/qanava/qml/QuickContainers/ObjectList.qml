// A list of QML objects that a graph view repeats over.
import QtQml.Models 2.12

ObjectModel {
}
