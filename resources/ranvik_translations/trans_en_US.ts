<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>程序启动，相机数</source>
        <translation>The system is ready, there is</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>系统打开失败，请选择要执行的操作</source>
        <translation>System start failed. Choose an action.</translation>
    </message>
    <message>
        <source>更新程序</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Shut down</translation>
    </message>
    <message>
        <source>重置参数</source>
        <translation>Reset
parameters</translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation>Factory
reset</translation>
    </message>
    <message>
        <source>确定关机吗？</source>
        <translation>Shut the system down?</translation>
    </message>
    <message>
        <source>确认要还原系统参数吗？</source>
        <translation>Restore the system parameters?</translation>
    </message>
    <message>
        <source>确定要恢复出厂设置吗？</source>
        <translation>Reset to the factory settings?</translation>
    </message>
    <message>
        <source>未找到U盘</source>
        <translation>No USB stick found</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Choose the update package</translation>
    </message>
    <message>
        <source>文件复制失败，系统未重启</source>
        <translation>Copying failed; the system was not restarted</translation>
    </message>
    <message>
        <source>请选择U盘上的更新包</source>
        <translation>Choose a package on the USB stick</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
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
