<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>程序启动，相机数</source>
        <translation>Запуск. Камеры:</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>系统打开失败，请选择要执行的操作</source>
        <translation>Сбой запуска. Выберите действие</translation>
    </message>
    <message>
        <source>更新程序</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Выключить</translation>
    </message>
    <message>
        <source>重置参数</source>
        <translation>Сброс
параметров</translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation>Заводские
настройки</translation>
    </message>
    <message>
        <source>确定关机吗？</source>
        <translation>Выключить систему?</translation>
    </message>
    <message>
        <source>确认要还原系统参数吗？</source>
        <translation>Восстановить параметры системы?</translation>
    </message>
    <message>
        <source>确定要恢复出厂设置吗？</source>
        <translation>Вернуть заводские настройки?</translation>
    </message>
    <message>
        <source>未找到U盘</source>
        <translation>USB-накопитель не найден</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Выберите пакет обновления</translation>
    </message>
    <message>
        <source>文件复制失败，系统未重启</source>
        <translation>Ошибка копирования, перезагрузки не было</translation>
    </message>
    <message>
        <source>请选择U盘上的更新包</source>
        <translation>Выберите пакет на USB-накопителе</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>否</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Да</translation>
    </message>
</context>
<context>
    <name>WarnDialog</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
